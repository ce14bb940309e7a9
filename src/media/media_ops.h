#pragma once

#include "media/child_control.h"

#include <QString>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace mediasplit {

// Exit status and the complete output of one child.
struct ChildResult {
  int exit_code = 0;
  QString stdout_text;
  QString stderr_text;
};

// Runs `cmd` (the executable first) without a shell, reads both pipes to the
// end and waits without a time limit. A non-zero exit is not an error; a child
// that cannot be started throws UserError with the system's message.
// `control` registers the child (with `target`, the file it writes) so that
// a shutdown can end it, and may end it early or after its time limit.
ChildResult _run_checked(const QStringList& cmd, const ChildControl& control = {},
                         const QString& target = {});

#ifdef Q_OS_WIN
// Start options that keep a console child's window hidden.
QProcess::CreateProcessArgumentModifier _win_no_window_options();
#endif

// A media path as ffmpeg/ffprobe must receive it: a relative path is made
// absolute, so that no name ("-x.mp3", "concat:a|b", "http:…") can be read as
// an option or a protocol. Absolute paths pass unchanged.
QString _safe_path_arg(const QString& path);

// Text of a length of `limit` characters (code points) at most, plus " ...".
QString _short_err(const QString& msg, int limit = 700);
void _remove_if_exists(const QString& path);
bool _ensure_valid_output(const QString& dst);

// What a cut left at its target: a whole piece, or nothing because the range
// was too short to hold a single frame (not a failure).
enum class CutResult { Written, SkippedTooShort };

// Each throws UserError with the message the user sees.
double probe_duration_seconds(const QString& path, const ChildControl& control = {});
void media_to_wav16k_mono(const QString& media_path, const QString& wav_out,
                          const ChildControl& control = {});
CutResult run_ffmpeg_cut(const QString& src, const QString& dst, double ss, double to,
                         const ChildControl& control = {});

}  // namespace mediasplit
