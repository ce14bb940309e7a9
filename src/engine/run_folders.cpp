// Keeps a run's output folders locked until it ends, letting go while the run waits for another.
#include "engine/run_folders.h"

#include <atomic>
#include <utility>

namespace mediasplit {

void RunFolders::keep(FolderLocks& locks, const QString& folder) {
  // The caller's hold makes the lock's count positive: no wait, no stop.
  static const std::atomic<bool> kNoStop{false};
  const std::lock_guard lock(mutex_);
  if (waits_ > 0 || kept_.contains(folder)) {
    return;
  }
  kept_.emplace(folder, locks.acquire(folder, kNoStop, {}, {}));
}

void RunFolders::wait_begins() {
  std::map<QString, FolderLocks::Hold> released;
  {
    const std::lock_guard lock(mutex_);
    ++waits_;
    released.swap(kept_);
  }
  // Given back here, outside the lock: FolderLocks takes its own.
}

void RunFolders::wait_ends() {
  const std::lock_guard lock(mutex_);
  --waits_;
}

void RunFolders::release_all() {
  std::map<QString, FolderLocks::Hold> released;
  const std::lock_guard lock(mutex_);
  released.swap(kept_);
  // Given back after the lock, which is destroyed first.
}

}  // namespace mediasplit
