// Generated video with known keyframes, a sync flash and cover art, and its decoded frames.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/generated_media.h"
#include "support/test_media.h"

namespace mediasplit::testing {

// Generated video with a known keyframe spacing: 25 frames a second, a
// keyframe every 25 frames and nowhere else.
inline constexpr double kVideoFrameSeconds = 1.0 / 25;

// 5 s of a test pattern with a tone, B-frames included.
inline QString gop1s_5s_mp4() {
  return keyed_video("gop1s_5s.mp4", {"testsrc=size=160x120:rate=25:duration=5",
                                      tone(5),
                                      25,
                                      {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
                                       "-pix_fmt", "yuv420p"},
                                      {"-shortest"}});
}

// 8 s, black and silent except for a white flash and a tone together from
// 4.0 to 4.2 s: a piece shows whether picture and sound stay in step.
inline QString flash_beep_8s_mp4() {
  return keyed_video("flash_beep_gop1s_8s.mp4",
                     {"color=c=black:size=64x48:rate=25:duration=8,"
                      "geq=lum='if(between(T,4,4.2),235,16)':cb=128:cr=128",
                      "aevalsrc='if(between(t,4,4.2),0.5*sin(2*PI*440*t),0)':d=8",
                      25,
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}});
}

// 3 s of tone with a cover picture: audio, though it has a video stream.
inline QString sine_3s_cover_mp3() {
  return test_media("sine_3s_cover.mp3", {"-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=440:duration=3",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "color=c=red:size=64x64:duration=1",
                                          "-map",
                                          "0",
                                          "-map",
                                          "1",
                                          "-frames:v",
                                          "1",
                                          "-c:a",
                                          "libmp3lame",
                                          "-c:v",
                                          "mjpeg",
                                          "-disposition:v",
                                          "attached_pic"});
}

// The decoded video frames of `path`.
inline int count_video_frames(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", path});
  process.waitForFinished(-1);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt();
}

}  // namespace mediasplit::testing
