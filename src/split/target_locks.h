#pragma once

#include <QString>
#include <utility>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace mediasplit {

// The targets that cuts of any run are writing right now. A cut writes its
// target only while it holds it, so two runs (a stopped one still finishing
// its piece and a new one) never write one file at the same time.
// Thread-safe; one per engine.
class TargetLocks {
 public:
  class Hold {
   public:
    Hold() = default;
    Hold(TargetLocks* owner, QString key) : owner_(owner), key_(std::move(key)) {}
    Hold(Hold&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
      other.owner_ = nullptr;
    }
    Hold& operator=(Hold&& other) noexcept {
      std::swap(owner_, other.owner_);
      std::swap(key_, other.key_);
      return *this;
    }
    Hold(const Hold&) = delete;
    ~Hold();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    TargetLocks* owner_ = nullptr;
    QString key_;
  };

  // Waits until no other cut holds `target`, then holds it. An empty Hold
  // when `stop` was set before that.
  Hold acquire(const QString& target, const std::atomic<bool>& stop);

 private:
  void release(const QString& key);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<QString> held_;
};

}  // namespace mediasplit
