// Lock files in output folders, counted per process and waited on with a stop flag.
#include "engine/folder_locks.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include "media/user_error.h"
#include "plan/naming.h"

namespace mediasplit {

namespace {

const QString kLockFileName = QStringLiteral(".mediasplit.lock");
// How long one attempt waits before the stop flag is looked at again.
constexpr int kAttemptMs = 100;
// A lock file is written right after it is made: one that stays unreadable
// this long was left half-made or was put there by something else.
constexpr qint64 kUnreadableGraceMs = 1000;

// Only a plain file can be a lock of ours. Anything else in its place is
// neither waited for nor removed (a link's target stays untouched).
void refuse_foreign_entry(const QString& path) {
  const QFileInfo entry(path);
  QString what;
  if (entry.isSymLink()) {
    what = QCoreApplication::translate("Engine", "符号链接");
  } else if (entry.isDir()) {
    what = QCoreApplication::translate("Engine", "文件夹");
  } else if (entry.exists() && !entry.isFile()) {
    what = QCoreApplication::translate("Engine", "特殊文件");
  } else {
    return;
  }
  throw UserError(QCoreApplication::translate(
                      "Engine", "无法锁定输出目录: '%1' 是%2，不是本程序的锁文件，请检查后删除")
                      .arg(QDir::toNativeSeparators(path), what));
}

// Whether the lock in the way reads as one of a program on this machine
// (QLockFile itself takes over one whose process is gone). An unreadable one
// is counted as live only for a moment after it was first seen.
bool held_by_live_owner(const QLockFile& file, QElapsedTimer& unreadable_since) {
  qint64 pid = 0;
  QString host;
  QString app;
  if (!file.getLockInfo(&pid, &host, &app)) {
    if (!unreadable_since.isValid()) {
      unreadable_since.start();
    }
    return !unreadable_since.hasExpired(kUnreadableGraceMs);
  }
  unreadable_since.invalidate();
  return host.isEmpty() || host == QSysInfo::machineHostName();
}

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

  const QString path = QDir(folder).filePath(kLockFileName);
  auto file = std::make_unique<QLockFile>(path);
  // Held as long as the writing lasts; a lock of a process that died is
  // still taken over (QLockFile checks the owner's process).
  file->setStaleLockTime(0);
  bool waited = false;
  bool locked = false;
  QElapsedTimer unreadable_since;
  try {
    while (!stop.load()) {
      refuse_foreign_entry(path);
      if (file->tryLock(kAttemptMs)) {
        locked = true;
        break;
      }
      if (file->error() != QLockFile::LockFailedError) {
        break;  // no lock can be made here (read-only folder): write without one
      }
      refuse_foreign_entry(path);
      if (!held_by_live_owner(*file, unreadable_since)) {
        file->removeStaleLockFile();
        continue;
      }
      if (!waited) {
        waited = true;
        if (on_wait) {
          on_wait();
        }
      }
    }
  } catch (...) {
    lock.lock();
    Entry& entry = entries_[key];
    entry.taking = false;
    if (entry.count == 0) {
      entries_.erase(key);
    }
    changed_.notify_all();
    throw;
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
