#pragma once

#include "split/naming.h"
#include "split/work_queue.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <set>

namespace mediasplit {

// Everything that belongs to one run. The file lister, the workers and the
// stop drainer hold the run they were started for (by shared_ptr) and keep
// acting on it even after a newer run has begun.
struct RunState {
  WorkQueue work_queue;
  std::atomic<bool> stop_event{false};

  // Guards total_tasks and completed_tasks; never held while posting.
  std::mutex counter_lock;
  int total_tasks = 0;
  int completed_tasks = 0;

  std::atomic<bool> processing_completed{false};

  void add_output_dir(const QString& dir);
  std::set<QString> output_dirs_snapshot() const;

  TargetReservations targets;

 private:
  mutable std::mutex output_dirs_mutex_;
  std::set<QString> output_dirs_;
};

}  // namespace mediasplit
