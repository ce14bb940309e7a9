// One file of a run as the workers take it, and the queue they take it from.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "media/keyframes.h"

namespace mediasplit {

// One file of a run: its path as the source list holds it, the duration
// probed before the run (absent when that probe failed), its estimated piece
// count, and its copy index: among the run's sources whose pieces would take
// the same names in the same folder, the k-th in list order has k.
struct WorkItem {
  QString path;
  std::optional<double> probed_duration;
  int estimate = 1;
  int copy_index = 0;
  // A video's keyframes, when the probe read them with the duration.
  std::shared_ptr<const KeyframeListing> probed_keyframes = nullptr;
  qint64 bytes = 0;  // the source's size when it was queued
};

// Unbounded FIFO with a count of unfinished items: put() raises it,
// task_done() lowers it, so it is 0 exactly when every item was handled.
class WorkQueue {
 public:
  void put(WorkItem item);
  // The front item, waiting up to `timeout` for one to be put.
  std::optional<WorkItem> take(std::chrono::milliseconds timeout);
  // The same, but nothing, at once, when no item is unfinished any more: a
  // worker waiting for more learns that the work is over as soon as the
  // last item anywhere is done.
  std::optional<WorkItem> take_until_all_done(std::chrono::milliseconds timeout);
  std::optional<WorkItem> try_take();
  // The items at the front, in order, as long as `accept` takes each one;
  // the first it refuses stays. Does not wait.
  std::vector<WorkItem> take_while(const std::function<bool(const WorkItem&)>& accept);
  void task_done();
  int unfinished() const;

 private:
  std::optional<WorkItem> take_front(std::chrono::milliseconds timeout, bool until_all_done);

  mutable std::mutex mutex_;
  // Signalled when an item is put, and when the last unfinished one is done.
  std::condition_variable changed_;
  std::deque<WorkItem> items_;
  int unfinished_ = 0;
};

}  // namespace mediasplit
