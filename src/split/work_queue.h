#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace mediasplit {

// One file of a run: its path as the source list holds it, and the duration
// probed before the run (absent when that probe failed).
struct WorkItem {
  QString path;
  std::optional<double> probed_duration;
};

// Unbounded FIFO with a count of unfinished items: put() raises it,
// task_done() lowers it, so it is 0 exactly when every item was handled.
class WorkQueue {
 public:
  void put(WorkItem item);
  std::optional<WorkItem> take(std::chrono::milliseconds timeout);
  std::optional<WorkItem> try_take();
  void task_done();
  int unfinished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::deque<WorkItem> items_;
  int unfinished_ = 0;
};

}  // namespace mediasplit
