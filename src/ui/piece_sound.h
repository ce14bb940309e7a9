// One piece of a medium's sound, decoded by ffmpeg into raw samples to play.
#pragma once

#include <functional>

#include <QAudioFormat>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "media/child_control.h"

namespace mediasplit {

// ffmpeg's name of the raw sample format that `format` plays ("s16le" for
// 16-bit samples); empty for a format ffmpeg cannot write.
QString ffmpeg_sample_format(QAudioFormat::SampleFormat format);

// The arguments (after the program) that decode seconds [start, end) of the
// medium as raw interleaved samples of `format` onto standard output. The
// path goes through safe_path_arg: no name is read as an option or a protocol.
QStringList piece_sound_args(const QString& media_path, double start, double end,
                             const QAudioFormat& format);

// Runs that decoding; `sink` receives the samples as they arrive (it may
// wait: ffmpeg waits with it). Throws UserError when ffmpeg is missing, fails
// or is stopped through the control's cancel flag.
void decode_piece_sound(const QString& media_path, double start, double end,
                        const QAudioFormat& format, const std::function<void(QByteArrayView)>& sink,
                        const ChildControl& control);

}  // namespace mediasplit
