/*
 * Collects a run's output folders under one mutex and hands them out as a copy.
 */
#include "split/run_state.h"

namespace mediasplit {

void RunState::add_output_dir(const QString& dir) {
  std::lock_guard lock(output_dirs_mutex_);
  output_dirs_.insert(dir);
}

std::set<QString> RunState::output_dirs_snapshot() const {
  std::lock_guard lock(output_dirs_mutex_);
  return output_dirs_;
}

}  // namespace mediasplit
