// Shared by the benchmarks: the generated tone-burst medium, timing and medians.
#pragma once

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace mediasplit::bench {

// A 44.1 kHz mono MP3 of `minutes`, "<stem>_<minutes>min.mp3" in `scratch`,
// generated once with ffmpeg's lavfi: every 10 s four one-second bursts with
// 0.5 s pauses, then 4.5 s of silence. Less than half of the frames are loud,
// as in speech, so a detector finds spans and a waveform has regions.
inline QString generate_burst_medium(const QDir& scratch, const QString& stem, int minutes) {
  const QString target = scratch.filePath(QStringLiteral("%1_%2min.mp3").arg(stem).arg(minutes));
  if (QFileInfo(target).size() > 0) {
    return target;
  }
  const QString partial = scratch.filePath(QStringLiteral("partial-%1.mp3").arg(stem));
  const QString expr = QStringLiteral(
                           "aevalsrc=exprs=0.4*sin(2*PI*300*t)*lt(mod(t\\,1.5)\\,1)*lt(mod(t\\,10)"
                           "\\,6):s=44100:d=%1")
                           .arg(minutes * 60);
  std::fprintf(stderr, "generating %s ...\n", qPrintable(target));
  QProcess ffmpeg;
  ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
  ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
               {"-y", "-loglevel", "error", "-f", "lavfi", "-i", expr, "-c:a", "libmp3lame", "-b:a",
                "64k", partial});
  if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
    throw std::runtime_error("ffmpeg could not generate the medium");
  }
  QFile::remove(target);
  QFile::rename(partial, target);
  return target;
}

// Seconds of wall time that calling `work` takes.
template <typename Work>
double seconds_taken(Work&& work) {
  QElapsedTimer timer;
  timer.start();
  std::forward<Work>(work)();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The middle of `values` (the upper middle of an even count): one slow
// repeat from a busy neighbour does not move it.
inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace mediasplit::bench
