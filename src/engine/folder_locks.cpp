// Lock files in output folders, counted per process and waited on with a stop flag.
#include "engine/folder_locks.h"

#include "plan/naming.h"

#include <QDir>
#include <QLockFile>
#include <chrono>

namespace mediasplit {

namespace {

const QString kLockFileName = QStringLiteral(".mediasplit.lock");
// How long one attempt waits before the stop flag is looked at again.
constexpr int kAttemptMs = 100;

}  // namespace

FolderLocks::FolderLocks() = default;
FolderLocks::~FolderLocks() = default;

FolderLocks::Hold FolderLocks::acquire(const QString& folder, const std::atomic<bool>& stop,
                                       const std::function<void()>& on_wait,
                                       const std::function<void()>& on_first_hold) {
  const QString key = file_system_key(folder);
  std::unique_lock lock(mutex_);
  for (;;) {
    Entry& entry = entries_[key];
    if (entry.count > 0) {
      ++entry.count;
      return Hold(this, key);
    }
    if (!entry.taking) {
      break;
    }
    // Another worker of this process is taking it: wait for its outcome.
    if (stop.load()) {
      return {};
    }
    changed_.wait_for(lock, std::chrono::milliseconds(kAttemptMs));
  }
  entries_[key].taking = true;
  lock.unlock();

  auto file = std::make_unique<QLockFile>(QDir(folder).filePath(kLockFileName));
  // Held as long as the writing lasts; a lock of a process that died is
  // still taken over (QLockFile checks the owner's process).
  file->setStaleLockTime(0);
  bool waited = false;
  bool locked = false;
  while (!stop.load()) {
    if (file->tryLock(kAttemptMs)) {
      locked = true;
      break;
    }
    if (file->error() != QLockFile::LockFailedError) {
      break;  // no lock can be made here (read-only folder): write without one
    }
    if (!waited) {
      waited = true;
      if (on_wait) {
        on_wait();
      }
    }
  }

  lock.lock();
  Entry& entry = entries_[key];
  entry.taking = false;
  if (stop.load() && !locked) {
    if (entry.count == 0) {
      entries_.erase(key);
    }
    changed_.notify_all();
    return {};
  }
  entry.lock = locked ? std::move(file) : nullptr;
  entry.count = 1;
  if (on_first_hold) {
    on_first_hold();
  }
  changed_.notify_all();
  return Hold(this, key);
}

void FolderLocks::release(const QString& key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    return;
  }
  if (--found->second.count <= 0 && !found->second.taking) {
    if (found->second.lock) {
      found->second.lock->unlock();
    }
    entries_.erase(found);
  }
}

}  // namespace mediasplit
