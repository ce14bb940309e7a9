// A bounded queue that holds a writer back when full instead of dropping messages.
#include "engine/result_queue.h"

#include <utility>

namespace mediasplit {

void ResultQueue::put(ResultMessage message) {
  std::unique_lock lock(mutex_);
  // A full queue holds the writer back instead of dropping anything.
  while (messages_.size() >= capacity_) {
    not_full_.wait(lock);
  }
  messages_.push_back(std::move(message));
  lock.unlock();
  not_empty_.notify_one();
}

std::optional<ResultMessage> ResultQueue::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (messages_.empty()) {
    if (woken_ ||
        (not_empty_.wait_until(lock, deadline) == std::cv_status::timeout && messages_.empty())) {
      woken_ = false;
      return std::nullopt;
    }
  }
  ResultMessage message = std::move(messages_.front());
  messages_.pop_front();
  lock.unlock();
  not_full_.notify_one();
  return message;
}

void ResultQueue::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  not_empty_.notify_all();
}

std::size_t ResultQueue::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

}  // namespace mediasplit
