// Starting, watching and ending one child process, and what it left behind.
#pragma once

#include <functional>
#include <utility>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "media/child_control.h"

class QProcess;

namespace mediasplit {

// Exit status and the output of one child.
struct ChildResult {
  int exit_code = 0;     // negative when the child did not exit by itself
  int crash_signal = 0;  // the signal that ended it, 0 when it exited
  QString stdout_text;   // empty when a sink took it or it was a progress report
  QString stderr_text;   // the first and the last 64 KiB when it flooded
};

// How a child's liveness is judged against ChildControl::limits.
enum class ChildWatch {
  // ended after probe_timeout_s in all (a probe)
  WholeRun,
  // ended after stall_timeout_s without a sign of work: standard output
  // that ChildOptions::progress calls progress, its error output growing,
  // and (on Linux) processor time used or bytes read (a cut); and after
  // busy_stall_limits times that without progress, whatever else it does
  Progress,
  // the same, with any bytes on its standard output as progress (a
  // conversion that streams its result)
  OutputData,
};

struct ChildOptions {
  // The file the child writes: removed when the program ends it at exit.
  QString target;
  // The other files of a child that writes several (a group of pieces).
  QStringList other_targets;
  ChildWatch watch = ChildWatch::WholeRun;
  // For ChildWatch::Progress: whether the next bytes of standard output
  // show that the child moved on. Standard output it watches is read, not
  // kept in ChildResult::stdout_text.
  std::function<bool(QByteArrayView)> progress;
  // When set, standard output goes here block by block as it arrives
  // instead of into ChildResult::stdout_text. An exception thrown here ends
  // the child and passes through.
  std::function<void(QByteArrayView)> stdout_sink;
};

// Options for a child whose standard output goes to `sink` as it arrives,
// and which is judged by whether that output still moves.
inline ChildOptions streamed_to(std::function<void(QByteArrayView)> sink) {
  ChildOptions options;
  options.watch = ChildWatch::OutputData;
  options.stdout_sink = std::move(sink);
  return options;
}

// Runs `cmd` (the executable first) without a shell and reads both pipes as
// data arrives. A non-zero exit is not an error. Throws UserError when the
// child cannot be started, when `control.cancel` is set while it runs (it is
// ended at once), and when it outlives its time limit ("ffmpeg 无响应（120
// 秒无进度），已终止"). On Linux the child dies with this program, and
// whatever it left running in its process group is ended with it.
ChildResult _run_checked(const QStringList& cmd, const ChildControl& control,
                         const ChildOptions& options);
ChildResult _run_checked(const QStringList& cmd, const ChildControl& control = {},
                         const QString& target = {});

// How every child of ours starts: in a process group of its own (a Ctrl+C
// in the terminal reaches only us) and, on Linux, dying with this program.
// For a child that _run_checked does not run (one fed on standard input).
void _start_as_our_child(QProcess& process);
// Ends such a child and whatever it started in its process group, and waits
// until it is gone.
void _end_our_child(QProcess& process);

// The reason to show for a child ended by a signal: "ffmpeg 异常退出（信号 11）".
QString crash_reason(const QString& program, int signal);

}  // namespace mediasplit
