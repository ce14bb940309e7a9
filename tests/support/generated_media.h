// One generator per kind of generated medium: pink noise and video with keyframes at known frames.
#pragma once

#include <QString>
#include <QStringList>

#include "support/test_media.h"

namespace mediasplit::testing {

// The lavfi source of `seconds` of pink noise at `rate`: no two stretches
// alike, so that a sample that is off shows.
inline QString pink_noise_source(double seconds, int rate = 44100) {
  return QStringLiteral("anoisesrc=duration=%1:color=pink:amplitude=0.3:seed=7:sample_rate=%2")
      .arg(seconds)
      .arg(rate);
}

// That noise in `channels` (0: the source's one), encoded with `encoding`
// into the container that `name` ends with.
inline QString pink_noise(const QString& name, const QStringList& encoding, int rate = 44100,
                          int channels = 0, double seconds = 20) {
  QStringList args{"-f", "lavfi", "-i", pink_noise_source(seconds, rate)};
  if (channels > 0) {
    args << "-ac" << QString::number(channels);
  }
  return test_media(name, args + encoding);
}

// What a generated video shows and plays, and how it is encoded.
struct KeyedVideo {
  QString picture = {};  // the lavfi video source
  QString sound = {};    // the lavfi sound source
  int gop = 50;          // a keyframe every `gop` frames and nowhere else
  // Arguments for the video encoder (x264 in 4:2:0 when empty) and after it.
  QStringList video_codec = {};
  QStringList extra = {};
  QStringList sound_codec = {"-c:a", "aac"};
};

// `video` into the container that `name` ends with.
inline QString keyed_video(const QString& name, const KeyedVideo& video) {
  const QStringList codec = video.video_codec.isEmpty()
                                ? QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p"}
                                : video.video_codec;
  return test_media(
      name, QStringList{"-f", "lavfi", "-i", video.picture, "-f", "lavfi", "-i", video.sound} +
                codec +
                QStringList{"-g", QString::number(video.gop), "-keyint_min",
                            QString::number(video.gop), "-sc_threshold", "0"} +
                video.extra + video.sound_codec);
}

// A 440-Hz tone of `seconds`, as lavfi makes it.
inline QString tone(double seconds) {
  return QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
}

}  // namespace mediasplit::testing
