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

// Text of a length of `limit` characters (code points) at most, plus " ...".
QString _short_err(const QString& msg, int limit = 700);
bool _ensure_valid_output(const QString& dst);

}  // namespace mediasplit
