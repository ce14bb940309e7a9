// Generates the named test media with ffmpeg's lavfi sources, once per build tree.
#include "support/test_media.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>

namespace mediasplit::testing {

namespace {

// Makes named media files on demand by running ffmpeg and measures files by running ffprobe or
// ffmpeg. On a request, test_media takes a lock for that name and looks in the cache folder. If
// nothing usable is there, it encodes with the caller's arguments or, without them, the built-in
// recipe, then moves the result into place under its final name. The two measuring functions turn
// a tool's standard output into seconds.
QStringList builtin_args(const QString& name) {
  static const QHash<QString, QStringList> table = {
      {"sine_5s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "libmp3lame"}},
      {"sine_5s.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5"}},
      {"sine_10s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=10"}},
      {"sine_25s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=25"}},
      // The same sound in a container that may hold more: cut in groups of
      // one input per piece until ffmpeg has shown its streams.
      {"sine_25s.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=25", "-c:a", "aac"}},
      {"sine_40s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=40"}},
      {"sine_9_5s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=9.5"}},
      {"sine_5s.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5"}},
      {"sine_5s.ogg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "libvorbis"}},
      {"sine_5s.opus", {"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "libopus"}},
      {"av_3s.mkv",
       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
        "yuv420p", "-g", "25", "-c:a", "libopus", "-shortest"}},
      {"noise_3s.m4a", {"-f", "lavfi", "-i", "anoisesrc=duration=3:amplitude=0.2", "-c:a", "aac"}},
      // Long enough to be cut in several groups of one input per piece.
      {"av_40s.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=40", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
        "yuv420p", "-g", "25", "-c:a", "aac", "-shortest"}},
      {"av_3s.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
        "yuv420p", "-g", "25", "-c:a", "aac", "-shortest"}},
  };
  // An unknown name gives an empty list, which test_media takes as "no recipe".
  return table.value(name);
}

QString run_capture(const QString& program, const QStringList& args) {
  QProcess process;
  // ffmpeg reads commands from its standard input; the null device gives it an immediate end of
  // input.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, args);
  // -1 waits without a time limit. A program that cannot start makes the wait return false, and
  // the exit code means something only after a normal exit.
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    throw std::runtime_error(("test media: " + program +
                              " failed: " + QString::fromLocal8Bit(process.readAllStandardError()))
                                 .toStdString());
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace

QString test_media(const QString& name, const QStringList& ffmpeg_args) {
  const QDir cache(QStringLiteral(MEDIASPLIT_TEST_MEDIA_DIR));
  cache.mkpath(QStringLiteral("."));
  const QString target = cache.filePath(name);
  // Test programs run in parallel under ctest: one makes the file, the others wait.
  QLockFile lock(target + QStringLiteral(".lock"));
  // Zero stops a lock from going stale by age, so a long encode keeps it past Qt's default of 30
  // seconds.
  lock.setStaleLockTime(0);
  lock.lock();
  // Checked under the lock, so a program that waited finds the finished file. The name alone is
  // the key: changed arguments do not remake a file already there.
  if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0) {
    const QStringList args = ffmpeg_args.isEmpty() ? builtin_args(name) : ffmpeg_args;
    if (args.isEmpty()) {
      throw std::runtime_error(("test media: no recipe for " + name).toStdString());
    }
    // The mark goes in front because ffmpeg picks the container from the extension:
    // "partial-sine_5s.wav" is still a WAV.
    const QString partial = cache.filePath(QStringLiteral("partial-") + name);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // A failure throws here, before the target is touched; -y overwrites a partial file left by an
    // earlier failure.
    run_capture(ffmpeg, QStringList{"-y", "-loglevel", "error"} + args + QStringList{partial});
    // QFile::rename does not replace an existing file, so an empty target has to go first.
    QFile::remove(target);
    QFile::rename(partial, target);
  }
  return target;
}

double probe_seconds_for_test(const QString& path) {
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  // The options strip keys and section wrappers, leaving a bare number such as "5.000000". Text
  // that is no number becomes 0.
  const QString out = run_capture(ffprobe, {"-v", "error", "-show_entries", "format=duration",
                                            "-of", "default=noprint_wrappers=1:nokey=1", path});
  return out.trimmed().toDouble();
}

double decoded_seconds_for_test(const QString& path) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  const QString rate = QStringLiteral("48000");
  QProcess process;
  process.start(ffmpeg, {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1",
                         "-ar", rate, "-"});
  process.waitForFinished(-1);
  // Mono 16-bit samples take two bytes each: 480000 bytes are 240000 samples, or 5 s at 48000 a
  // second.
  return static_cast<double>(process.readAllStandardOutput().size()) / 2.0 / rate.toDouble();
}

}  // namespace mediasplit::testing
