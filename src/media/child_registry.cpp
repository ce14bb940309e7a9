// Kills registered children by pid, with their process group, and removes their files.
#include "media/child_registry.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>

#include <sys/types.h>
#endif

namespace mediasplit {

namespace {

// The QProcess objects live on the workers' threads, so the kill goes by pid.
void kill_pid(qint64 pid) {
#ifdef Q_OS_WIN
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
#else
  if (pid > 0) {
    // The child leads its own process group: whatever it started goes too.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
#endif
}

}  // namespace

bool ChildRegistry::add(qint64 pid, const QStringList& targets) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    return false;
  }
  children_[pid] = targets;
  return true;
}

void ChildRegistry::remove(qint64 pid) {
  std::lock_guard lock(mutex_);
  children_.erase(pid);
}

void ChildRegistry::terminate_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [pid, targets] : children_) {
    kill_pid(pid);
    for (const QString& target : targets) {
      QFile::remove(target);
    }
  }
  children_.clear();
}

bool ChildRegistry::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace mediasplit
