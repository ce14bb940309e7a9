// Reads a child's processor time and bytes read from /proc, to tell that it still works.
#include "media/child_activity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

namespace mediasplit {

namespace {

std::optional<qint64> whole_number(QByteArrayView text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QByteArray> read_proc_file(const QString& path) {
  QFile file(path);
  // Files of /proc have no size: read until they end.
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  return file.readAll();
}

}  // namespace

std::optional<qint64> cpu_ticks_in_stat(QByteArrayView stat) {
  const qsizetype name_end = stat.lastIndexOf(')');
  if (name_end < 0) {
    return std::nullopt;
  }
  // After the name: state (field 3), then fields 4 on; utime and stime
  // are fields 14 and 15.
  const QList<QByteArray> fields = stat.sliced(name_end + 1).toByteArray().simplified().split(' ');
  constexpr qsizetype kUtime = 14 - 3;
  if (fields.size() <= kUtime + 1) {
    return std::nullopt;
  }
  const std::optional<qint64> user = whole_number(fields[kUtime]);
  const std::optional<qint64> system = whole_number(fields[kUtime + 1]);
  if (!user || !system) {
    return std::nullopt;
  }
  return *user + *system;
}

std::optional<qint64> bytes_read_in_io(QByteArrayView io) {
  for (const QByteArray& line : io.toByteArray().split('\n')) {
    if (line.startsWith("rchar:")) {
      return whole_number(QByteArrayView(line).sliced(6));
    }
  }
  return std::nullopt;
}

std::optional<ChildActivity> child_activity(qint64 pid) {
#ifdef Q_OS_LINUX
  const QString folder = QStringLiteral("/proc/%1/").arg(pid);
  const std::optional<QByteArray> stat = read_proc_file(folder + QStringLiteral("stat"));
  const std::optional<qint64> cpu = stat ? cpu_ticks_in_stat(*stat) : std::nullopt;
  if (!cpu) {
    return std::nullopt;
  }
  // What its own threads read: the process's io counts in what its
  // finished children read too (a shell script's every command). Without
  // the right to read them, the processor time alone tells.
  qint64 bytes_read = 0;
  const QDir threads(folder + QStringLiteral("task"));
  for (const QString& thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::optional<QByteArray> io =
        read_proc_file(threads.filePath(thread + QStringLiteral("/io")));
    bytes_read += (io ? bytes_read_in_io(*io) : std::nullopt).value_or(0);
  }
  return ChildActivity{*cpu, bytes_read};
#else
  (void)pid;
  (void)read_proc_file;
  return std::nullopt;
#endif
}

bool ActivityWatch::moved() {
  const std::optional<ChildActivity> now = child_activity(pid_);
  const bool moved = now && last_ && *now != *last_;
  if (now) {
    last_ = now;
  }
  return moved;
}

}  // namespace mediasplit
