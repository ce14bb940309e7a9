// Generated test media shared by every test, and a duration probe for assertions.
#pragma once

#include <QString>
#include <QStringList>

namespace mediasplit::testing {

// Generated test media, made once per build tree with ffmpeg's lavfi sources
// and shared by every test (never committed). Returns the file's path.
//   "sine_5s.mp3", "sine_5s.wav", "noise_3s.m4a", "av_3s.mp4", "sine_40s.mp3", …
// A name not in the built-in table needs `ffmpeg_args` (the arguments between
// "ffmpeg -y" and the output path).
QString test_media(const QString& name, const QStringList& ffmpeg_args = {});

// Duration of a file as ffprobe reports it (seconds), for assertions.
double probe_seconds_for_test(const QString& path);

// Seconds of sound that decode from `path`, as a player plays them (an MP3
// piece trimmed by its LAME header: without the frames that prime it).
double decoded_seconds_for_test(const QString& path);

}  // namespace mediasplit::testing
