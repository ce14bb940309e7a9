// A movable hold on one key of a lock table, given back when destroyed.
#pragma once

#include <utility>

#include <QString>

namespace mediasplit {

// What a lock table hands out for one key it holds: moving it passes the
// hold on, destroying it gives the key back (Owner::release). Empty when
// nothing was acquired (the wait was ended by a stop).
template <typename Owner>
class KeyHold {
 public:
  KeyHold() = default;
  KeyHold(Owner* owner, QString key) : owner_(owner), key_(std::move(key)) {}
  KeyHold(KeyHold&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
    other.owner_ = nullptr;
  }
  KeyHold& operator=(KeyHold&& other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(key_, other.key_);
    return *this;
  }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;
  ~KeyHold() {
    if (owner_ != nullptr) {
      owner_->release(key_);
    }
  }
  explicit operator bool() const { return owner_ != nullptr; }

 private:
  Owner* owner_ = nullptr;
  QString key_;
};

}  // namespace mediasplit
