// A FIFO of files that counts unfinished items, so workers know when all are done.
#include "engine/work_queue.h"

#include <utility>

namespace mediasplit {

// Hands files to waiting workers in order and tracks how many are not yet handled. put() raises
// that count, taking an item leaves it alone and task_done() lowers it, so the queue can be empty
// while work is still under way. One condition variable carries both the arrival of an item and
// the end of the last one.
void WorkQueue::put(WorkItem item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    ++unfinished_;
  }
  changed_.notify_one();
}

std::optional<WorkItem> WorkQueue::take(std::chrono::milliseconds timeout) {
  return take_front(timeout, false);
}

std::optional<WorkItem> WorkQueue::take_until_all_done(std::chrono::milliseconds timeout) {
  return take_front(timeout, true);
}

std::optional<WorkItem> WorkQueue::take_front(std::chrono::milliseconds timeout,
                                              bool until_all_done) {
  std::unique_lock lock(mutex_);
  // Fixed once, so wake-ups that bring no item don't lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (items_.empty()) {
    if (until_all_done && unfinished_ == 0) {
      return std::nullopt;
    }
    // An item that arrives just as the time runs out is still taken, because emptiness is checked
    // again under the lock.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && items_.empty()) {
      return std::nullopt;
    }
  }
  WorkItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::optional<WorkItem> WorkQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) {
    return std::nullopt;
  }
  WorkItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::vector<WorkItem> WorkQueue::take_while(const std::function<bool(const WorkItem&)>& accept) {
  std::lock_guard lock(mutex_);
  std::vector<WorkItem> taken;
  // `accept` runs with the mutex held, so it must not call back into this queue.
  while (!items_.empty() && accept(items_.front())) {
    taken.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  return taken;
}

void WorkQueue::task_done() {
  {
    std::lock_guard lock(mutex_);
    // More calls than items would hide unhandled work; keep the count honest.
    if (unfinished_ == 0 || --unfinished_ > 0) {
      return;
    }
  }
  // Wakes all waiters, since every worker in take_until_all_done() has to see the zero count to
  // leave.
  changed_.notify_all();
}

int WorkQueue::unfinished() const {
  std::lock_guard lock(mutex_);
  return unfinished_;
}

}  // namespace mediasplit
