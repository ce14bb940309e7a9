// The frame length of sound in raw frames (AAC in ADTS, AC-3), whose copies ffmpeg starts on the
// frame after a cut time unless told one frame earlier.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace mediasplit {

// Seconds of one frame of a stream of raw ADTS or AC-3 frames that starts
// at `head` (after an ID3v2 tag, if any); nothing for anything else.
std::optional<double> raw_frame_seconds_of(const QByteArray& head);
std::optional<double> raw_frame_seconds(const QString& path);

// How far before a piece's start a cut time lies in such a stream of
// frames `frame` seconds long, so that the frame that holds the start, and
// none before it, is the first kept: a frame, less a margin above the
// rounding of times.
double raw_frame_lead(double frame);

}  // namespace mediasplit
