// Runs ffmpeg with its standard output streamed into a sink: the review's decodings.
#pragma once

#include <functional>

#include <QByteArrayView>
#include <QStringList>

#include "media/child_control.h"

namespace mediasplit {

// Runs ffmpeg with `args` (after the program) through the child runner, its
// standard output going to `sink` as it arrives, judged by whether that
// output still moves. Throws UserError when ffmpeg is missing, crashes,
// exits non-zero (with its error output, or `failure` when it gave none) or
// is stopped through the control's cancel flag.
void stream_from_ffmpeg(const QStringList& args, const std::function<void(QByteArrayView)>& sink,
                        const ChildControl& control, const QString& failure);

}  // namespace mediasplit
