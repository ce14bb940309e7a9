// The media library's own helpers for building and checking its ffmpeg runs.
#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace mediasplit {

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
bool _ensure_valid_output(const QString& dst);

}  // namespace mediasplit
