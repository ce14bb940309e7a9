// One ffmpeg child whose output streams into a sink, with the failure it ends in.
#include "ui/ffmpeg_stream.h"

#include <QCoreApplication>

#include "media/child_process.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

// Finds ffmpeg, runs it with its output wired to the sink, and turns each bad ending into a
// UserError. The sink may already have received data when the error is thrown.
void stream_from_ffmpeg(const QStringList& args, const std::function<void(QByteArrayView)>& sink,
                        const ChildControl& control, const QString& failure) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QCoreApplication::translate("Review", "找不到 ffmpeg"));
  }
  const ChildResult result =
      _run_checked(QStringList{*tools.ffmpeg} + args, control, streamed_to(sink));
  // A crash is judged before the exit code, so its message comes from the signal and not from the
  // error output.
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    // Trimming makes error output of blanks alone count as none, and `failure` is then used.
    const QString reason = result.stderr_text.trimmed();
    throw UserError(reason.isEmpty() ? failure : reason);
  }
}

}  // namespace mediasplit
