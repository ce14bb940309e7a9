// Signs that a running child still works, read from what the system tells of it.
#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace mediasplit {

// What a child has done so far: the processor time it used (in clock
// ticks) and the bytes its threads read (not those of its children).
struct ChildActivity {
  qint64 cpu_ticks = 0;
  qint64 bytes_read = 0;

  friend bool operator==(const ChildActivity&, const ChildActivity&) = default;
};

// The user and system time (fields 14 and 15) of a "/proc/<pid>/stat" text;
// absent when it is not one. The name in parentheses may hold anything,
// blanks and parentheses included: the fields count from its last ")".
std::optional<qint64> cpu_ticks_in_stat(QByteArrayView stat);

// The "rchar:" count of a "/proc/<pid>/io" text: every byte it read, from a
// file or a pipe, cached or not. Absent when there is none.
std::optional<qint64> bytes_read_in_io(QByteArrayView io);

// What the running process `pid` has done so far. Absent where the system
// does not tell (not Linux, the process gone, no right to read it).
std::optional<ChildActivity> child_activity(qint64 pid);

// Follows one child's activity: whether it did anything since it was last
// asked. A child whose activity cannot be read never moves by this sign.
// Its processor time is looked at first; its threads' reads only when that
// stood still (then counted from the last look that read them).
// `proc_root` is where the system's process folders are ("/proc").
class ActivityWatch {
 public:
  explicit ActivityWatch(qint64 pid, const QString& proc_root = QStringLiteral("/proc"));
  bool moved();

 private:
  QString folder_;
  std::optional<qint64> last_cpu_;
  std::optional<qint64> last_bytes_read_;
};

}  // namespace mediasplit
