// Finds the test program's children through /proc/<pid>/stat.
#include "support/child_processes.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace mediasplit::testing {

QList<qint64> our_children_named(const QString& name) {
  QList<qint64> found;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (const QString& entry : entries) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    // /proc also holds folders that are not processes, such as "sys".
    if (!numeric) {
      continue;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may have ended since the folder was listed.
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    // "pid (comm) state ppid …": the name may hold spaces, so split after its ")".
    const QString line = QString::fromUtf8(stat.readAll());
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) {
      continue;
    }
    // Skips ") ", so "42 (ffmpeg) S 7 …" leaves the state "S" first and the parent's id 7 second.
    const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
    // Linux cuts this name to 15 characters, so a longer `name` finds nothing. Zombies are left
    // out.
    if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[0] != "Z" &&
        rest[1].toLongLong() == ::getpid()) {
      found.append(pid);
    }
  }
  return found;
}

// Signal 0 delivers nothing and only checks that the process can be signalled.
bool is_running(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

}  // namespace mediasplit::testing
