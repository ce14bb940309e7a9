// Ending what a child leaves behind, so that nothing writes on after it.
#include "media/child_leftovers.h"

#include <mutex>
#include <optional>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#ifndef Q_OS_WIN
#include <csignal>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace mediasplit {

namespace {

// A killed process is gone within moments; this only bounds a process stuck
// in the kernel (a hung network file system).
constexpr int kGoneWaitMs = 10000;
constexpr int kGonePollMs = 2;

#ifndef Q_OS_WIN
// Members of `group` handed to us as orphans and already ended.
void reap_group(pid_t group) {
  while (::waitpid(-group, nullptr, WNOHANG) > 0) {
  }
}

// The state letter and the session of /proc/<pid>/stat (still readable for
// a zombie), nullopt when there is no such process.
struct StatFields {
  char state = 0;
  pid_t session = 0;
};

std::optional<StatFields> stat_fields(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray fields = stat.readAll();
  const qsizetype paren = fields.lastIndexOf(')');
  // After the command in parentheses: state, parent, process group, session.
  const QList<QByteArray> after = fields.mid(paren + 1).trimmed().split(' ');
  if (paren < 0 || after.size() < 4 || after[0].isEmpty()) {
    return std::nullopt;
  }
  return StatFields{after[0][0], static_cast<pid_t>(after[3].toLongLong())};
}

// The state letter of /proc/<pid>/stat, 0 when there is no such process.
char process_state(const QString& pid) {
  const std::optional<StatFields> fields = stat_fields(static_cast<pid_t>(pid.toLongLong()));
  return fields ? fields->state : 0;
}

// Whether a member of `group` still runs. A zombie that another process
// has yet to reap runs no more.
bool group_runs(pid_t group) {
  if (::kill(-group, 0) != 0) {
    return false;
  }
#ifdef Q_OS_LINUX
  const QStringList pids =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    if (::getpgid(static_cast<pid_t>(pid.toLongLong())) == group) {
      const char state = process_state(pid);
      if (state != 0 && state != 'Z' && state != 'X') {
        return true;
      }
    }
  }
  return false;
#else
  return true;
#endif
}
#endif

#ifdef Q_OS_LINUX
// The children of every thread of this process.
QList<pid_t> our_children() {
  QList<pid_t> children;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
    if (!file.open(QIODevice::ReadOnly)) {
      continue;
    }
    for (const QByteArray& pid : file.readAll().split(' ')) {
      if (const pid_t value = static_cast<pid_t>(pid.trimmed().toLongLong()); value > 0) {
        children.append(value);
      }
    }
  }
  return children;
}

// Held while our adopted children are ended or reaped, so that one of them
// is never reaped by the other side between being found and being waited
// for (its number could then name another process).
std::mutex& adoption_lock() {
  static std::mutex lock;
  return lock;
}

bool carries_mark(pid_t pid, const QByteArray& entry) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  return file.readAll().split('\0').contains(entry);
}
#endif

}  // namespace

bool end_leftover_group([[maybe_unused]] qint64 group) {
#ifdef Q_OS_WIN
  return false;
#else
  if (group <= 0) {
    return false;
  }
  const auto id = static_cast<pid_t>(group);
  reap_group(id);
  if (!group_runs(id)) {
    return false;
  }
  ::kill(-id, SIGKILL);
  const QDeadlineTimer deadline(kGoneWaitMs);
  while (!deadline.hasExpired()) {
    reap_group(id);
    if (::kill(-id, 0) != 0 || !group_runs(id)) {
      break;
    }
    QThread::msleep(kGonePollMs);
  }
  return true;
#endif
}

void end_marked_orphans([[maybe_unused]] const QByteArray& mark) {
#ifdef Q_OS_LINUX
  const QByteArray entry = QByteArray(kChildMarkVariable) + '=' + mark;
  const std::lock_guard lock(adoption_lock());
  // Each round ends the orphans found; what they started is handed to us next.
  const QDeadlineTimer deadline(kGoneWaitMs);
  while (!deadline.hasExpired()) {
    QList<pid_t> marked;
    for (const pid_t child : our_children()) {
      if (carries_mark(child, entry)) {
        marked.append(child);
      }
    }
    if (marked.isEmpty()) {
      return;
    }
    for (const pid_t pid : marked) {
      ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : marked) {
      ::waitpid(pid, nullptr, 0);
    }
  }
#endif
}

void become_child_subreaper() {
#ifdef Q_OS_LINUX
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

void reap_adopted_zombies() {
#ifdef Q_OS_LINUX
  // Busy ending a child's orphans: they are waited for there; the next call reaps.
  const std::unique_lock lock(adoption_lock(), std::try_to_lock);
  if (!lock.owns_lock()) {
    return;
  }
  const pid_t our_session = ::getsid(0);
  for (const pid_t child : our_children()) {
    // What we start keeps our session, or leads one of its own after setsid()
    // (as the first half of a detached start does, which its starter waits
    // for): a member of another session was started by someone else.
    const std::optional<StatFields> stat = stat_fields(child);
    if (stat && stat->state == 'Z' && stat->session != our_session && stat->session != child) {
      ::waitpid(child, nullptr, WNOHANG);
    }
  }
#endif
}

}  // namespace mediasplit
