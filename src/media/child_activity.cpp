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

namespace {

QString process_folder(const QString& proc_root, qint64 pid) {
  return QStringLiteral("%1/%2/").arg(proc_root).arg(pid);
}

std::optional<qint64> cpu_ticks_of(const QString& folder) {
  const std::optional<QByteArray> stat = read_proc_file(folder + QStringLiteral("stat"));
  return stat ? cpu_ticks_in_stat(*stat) : std::nullopt;
}

// What its own threads read: the process's io counts in what its finished
// children read too (a shell script's every command). Without the right to
// read them, the processor time alone tells.
qint64 bytes_read_by_threads(const QString& folder) {
  qint64 bytes_read = 0;
  const QDir threads(folder + QStringLiteral("task"));
  for (const QString& thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::optional<QByteArray> io =
        read_proc_file(threads.filePath(thread + QStringLiteral("/io")));
    bytes_read += (io ? bytes_read_in_io(*io) : std::nullopt).value_or(0);
  }
  return bytes_read;
}

}  // namespace

std::optional<ChildActivity> child_activity(qint64 pid) {
#ifdef Q_OS_LINUX
  const QString folder = process_folder(QStringLiteral("/proc"), pid);
  const std::optional<qint64> cpu = cpu_ticks_of(folder);
  if (!cpu) {
    return std::nullopt;
  }
  return ChildActivity{*cpu, bytes_read_by_threads(folder)};
#else
  (void)pid;
  return std::nullopt;
#endif
}

ActivityWatch::ActivityWatch(qint64 pid, const QString& proc_root)
    : folder_(process_folder(proc_root, pid)) {}

bool ActivityWatch::moved() {
  const std::optional<qint64> cpu = cpu_ticks_of(folder_);
  if (!cpu) {
    return false;
  }
  if (last_cpu_ && *cpu != *last_cpu_) {
    // Work enough: its threads' reads (a file per thread) wait for a look
    // at which the processor time stood still.
    last_cpu_ = cpu;
    return true;
  }
  const qint64 bytes_read = bytes_read_by_threads(folder_);
  const bool moved = last_bytes_read_ && bytes_read != *last_bytes_read_;
  last_cpu_ = cpu;
  last_bytes_read_ = bytes_read;
  return moved;
}

}  // namespace mediasplit
