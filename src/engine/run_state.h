// One run's shared state: its queue, stop flag, progress counts, outcomes and folders.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

#include <QString>

#include "plan/naming.h"
#include "outputs/run_report.h"
#include "engine/run_folders.h"
#include "engine/work_queue.h"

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

  std::atomic<bool> processing_completed{false};
  // Set once the run no longer holds its front end (it was told to go back
  // to idle): from then on a new run may start.
  std::atomic<bool> returned_to_idle{false};
  // Read when completion is reported; the front end may change it meanwhile.
  std::atomic<bool> open_folder_when_done{false};
  RunLifetime lifetime;

  // The pieces the run expects in all: the lister's estimate, raised when a
  // file's plan holds more.
  void set_total_tasks(int total);
  void raise_total_tasks(std::size_t at_least);
  // Counts one finished piece; the run's percentage after it.
  double count_finished_task();
  int total_tasks() const;
  int completed_tasks() const;

  void add_output_dir(const QString& dir);
  std::set<QString> output_dirs_snapshot() const;

  void count_outcome(FileReport::Outcome outcome);
  RunSummary summary() const;

  TargetReservations targets;
  // The output folders locked for the run, let go when it ends.
  RunFolders folders;

 private:
  // Guards the two task counts; never held while posting.
  mutable std::mutex counter_lock_;
  int total_tasks_ = 0;
  int completed_tasks_ = 0;
  mutable std::mutex output_dirs_mutex_;
  std::set<QString> output_dirs_;
  std::atomic<int> processed_{0};
  std::atomic<int> copied_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> stopped_{0};
};

}  // namespace mediasplit
