#pragma once

#include "plan/naming.h"
#include "outputs/run_report.h"
#include "engine/work_queue.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <set>

namespace mediasplit {

// The threads that act for one run (file lister, workers, stop drainer and a
// due folder opening). The one that leaves last ends the run; nobody joins
// a run that has ended.
class RunLifetime {
 public:
  // False when the run has already ended.
  bool join();
  // True for the caller that ended the run.
  bool leave();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  int live_ = 0;
  bool ended_ = false;
};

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
  // Set once the front end has been told to return to idle for this run:
  // from then on a new run may start.
  std::atomic<bool> ui_released{false};
  RunLifetime lifetime;

  void add_output_dir(const QString& dir);
  std::set<QString> output_dirs_snapshot() const;

  void count_outcome(FileReport::Outcome outcome);
  RunSummary summary() const;

  TargetReservations targets;

 private:
  mutable std::mutex output_dirs_mutex_;
  std::set<QString> output_dirs_;
  std::atomic<int> processed_{0};
  std::atomic<int> copied_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> stopped_{0};
};

}  // namespace mediasplit
