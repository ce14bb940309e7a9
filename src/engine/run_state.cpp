// One run's shared state: progress counts, outcomes and output folders.
#include "engine/run_state.h"

#include <algorithm>

namespace mediasplit {

// Bookkeeping that the threads of one run update together. One mutex guards the task counts and
// another the output folders, while outcomes are separate atomics. RunLifetime counts the threads
// acting for the run and latches its end when the last one leaves, after which join() refuses
// newcomers.
void RunState::set_total_tasks(int total) {
  const std::lock_guard lock(counter_lock_);
  total_tasks_ = total;
}

void RunState::raise_total_tasks(std::size_t at_least) {
  const std::lock_guard lock(counter_lock_);
  // Only growth passes: with 10 expected, 12 makes it 12 and 8 changes nothing.
  if (static_cast<std::size_t>(total_tasks_) < at_least) {
    total_tasks_ = static_cast<int>(at_least);
  }
}

double RunState::count_finished_task() {
  const std::lock_guard lock(counter_lock_);
  ++completed_tasks_;
  // The floor of 1 avoids a division by zero while no total is set; the cap shows 12 finished of
  // 10 expected as 100, not 120.
  return std::min(100.0, static_cast<double>(completed_tasks_) / std::max(1, total_tasks_) * 100.0);
}

int RunState::total_tasks() const {
  const std::lock_guard lock(counter_lock_);
  return total_tasks_;
}

int RunState::completed_tasks() const {
  const std::lock_guard lock(counter_lock_);
  return completed_tasks_;
}

bool RunLifetime::join() {
  std::lock_guard lock(mutex_);
  if (ended_) {
    return false;
  }
  ++live_;
  return true;
}

bool RunLifetime::leave() {
  std::lock_guard lock(mutex_);
  if (live_ > 0) {
    --live_;
  }
  // A thread that hands work to another must let it join before leaving itself, or the count
  // touches 0 here and the run ends for good.
  if (live_ == 0 && !ended_) {
    ended_ = true;
    return true;
  }
  return false;
}

bool RunLifetime::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void RunState::add_output_dir(const QString& dir) {
  std::lock_guard lock(output_dirs_mutex_);
  output_dirs_.insert(dir);
}

std::set<QString> RunState::output_dirs_snapshot() const {
  std::lock_guard lock(output_dirs_mutex_);
  return output_dirs_;
}

void RunState::count_outcome(FileReport::Outcome outcome) {
  switch (outcome) {
    case FileReport::Outcome::Processed:
      ++processed_;
      break;
    case FileReport::Outcome::Copied:
      ++copied_;
      break;
    case FileReport::Outcome::Failed:
      ++failed_;
      break;
    case FileReport::Outcome::Stopped:
      ++stopped_;
      break;
  }
}

RunSummary RunState::summary() const {
  RunSummary summary;
  // Each counter is loaded on its own, so a summary taken while workers still count may mix
  // moments.
  summary.processed = processed_.load();
  summary.copied = copied_.load();
  summary.failed = failed_.load();
  summary.stopped = stopped_.load();
  summary.completed = processing_completed.load();
  return summary;
}

}  // namespace mediasplit
