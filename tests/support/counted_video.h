// Generated video whose every frame carries its own number, and what a piece of it shows.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "support/generated_media.h"
#include "support/test_media.h"

namespace mediasplit::testing {

// 25 frames a second; frame N carries N in 16 blocks of 8×8 pixels (bit k
// bright in block k), which survive any encoder's loss.
inline constexpr double kCountedFrameSeconds = 1.0 / 25;
inline constexpr int kCountedWidth = 128;
inline constexpr int kCountedHeight = 16;

// The lavfi picture of `seconds` of numbered frames.
inline QString counted_picture(double seconds) {
  return QStringLiteral(
             "color=c=black:size=128x16:rate=25:duration=%1,"
             "geq=lum='if(bitand(floor(N/pow(2\\,floor(X/8)))\\,1)\\,235\\,16)':cb=128:cr=128")
      .arg(seconds);
}

// `seconds` of numbered frames with a tone, H.264 with x264's default
// B-frames (or `bframes` of them), a keyframe every `gop` frames and
// nowhere else, in the container that `name` ends with. x264 finds the
// numbered frames too plain to place any B-frame unless `every_run` asks
// for a whole run of them between every two pictures it predicts from.
inline QString counted_bframes_video(const QString& name, double seconds, int gop = 50,
                                     std::optional<int> bframes = std::nullopt,
                                     bool every_run = false) {
  KeyedVideo video{counted_picture(seconds), tone(seconds), gop};
  if (bframes) {
    video.extra = {QStringLiteral("-bf"), QString::number(*bframes)};
  }
  if (every_run) {
    video.extra << QStringLiteral("-x264-params") << QStringLiteral("b-adapt=0");
  }
  return keyed_video(name, video);
}

inline QByteArray decoded_output(const QStringList& args) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), args);
  process.waitForFinished(-1);
  return process.readAllStandardOutput();
}

// The numbers of the frames that `path` plays, in the order it plays them.
inline std::vector<int> played_frame_numbers(const QString& path) {
  const QByteArray raw = decoded_output({"-v", "error", "-i", path, "-map", "0:v:0", "-vsync",
                                         "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  constexpr qsizetype kFrameBytes = kCountedWidth * kCountedHeight;
  std::vector<int> numbers;
  for (qsizetype at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes) {
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
      const auto luma = static_cast<unsigned char>(raw[at + 8 * kCountedWidth + 8 * bit + 4]);
      if (luma > 128) {
        number |= 1 << bit;
      }
    }
    numbers.push_back(number);
  }
  return numbers;
}

// When each frame of the first video stream of `path` shows, in play
// order, in seconds from the start that "-ss" counts from.
inline std::vector<double> frame_times_from_start(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "packet=pts_time:format=start_time", "-of", "csv=p=0", path});
  process.waitForFinished(-1);
  // The packets' lines come first ("1.480000," in MPEG-TS), the format's start last.
  QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
  const double start = lines.isEmpty() ? 0.0 : lines.takeLast().trimmed().toDouble();
  std::vector<double> times;
  for (const QByteArray& line : lines) {
    bool ok = false;
    const double time = line.split(',').front().trimmed().toDouble(&ok);
    if (ok) {
      times.push_back(time - start);
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

// How long the first sound stream of `path` plays, decoded.
inline double decoded_sound_seconds(const QString& path) {
  const QByteArray raw = decoded_output(
      {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
  return static_cast<double>(raw.size()) / 2 / 48000;
}

}  // namespace mediasplit::testing
