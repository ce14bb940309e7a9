// --cutter: the worker against ffmpeg on generated media, piece by piece,
// and the worker's crash switch falling back to ffmpeg with its messages.
#include "cli_process.h"
#include "support/test_media.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::run_cli;
using testing::test_media;

// Video with B-frames and a keyframe every second, and sound.
QString bframe_video() {
  return test_media("av_bframes_8s.mp4",
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=8", "-f",
                     "lavfi", "-i", "sine=frequency=440:duration=8", "-c:v", "libx264", "-bf",
                     "3", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt",
                     "yuv420p", "-c:a", "aac", "-shortest"});
}

QStringList run_capture_lines(const QStringList& args) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), args);
  EXPECT_TRUE(process.waitForFinished(120000));
  return testing::split_lines(QString::fromUtf8(process.readAllStandardOutput()));
}

// The hash of each decoded video frame, in presentation order.
QStringList frame_hashes(const QString& path) {
  QStringList hashes;
  for (const QString& line : run_capture_lines(
           {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"})) {
    if (!line.startsWith('#')) {
      hashes << line.section(',', 5).trimmed();
    }
  }
  return hashes;
}

// How many samples a piece's sound decodes to.
qsizetype decoded_samples(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
  EXPECT_TRUE(process.waitForFinished(120000));
  return process.readAllStandardOutput().size() / 2;
}

class CliCutter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Both sources copied into `folder`, cut with `extra` options.
  CliResult cut(const QString& folder, const QStringList& extra,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QDir(dir_.path()).mkpath(folder);
    const QString at = dir_.filePath(folder);
    copy_medium(test_media("sine_40s.mp3"), at, "talk.mp3");
    copy_medium(bframe_video(), at, "film.mp4");
    return run_cli(QStringList{"-j", "1", "--method", "fixed_seconds", "--seconds", "2",
                               at + "/talk.mp3", at + "/film.mp4"} +
                       extra,
                   {}, env);
  }
  QString piece(const QString& folder, const QString& name) const {
    return dir_.filePath(folder + "/split_output/" + name);
  }
  QTemporaryDir dir_;
};

// The same log and pieces; video pieces hold exactly the source's frames of
// their range (ffmpeg's may hold a few more after it), sound pieces as many
// samples as ffmpeg's within one frame.
TEST_F(CliCutter, WorkerPiecesMatchFfmpegPieces) {
  const CliResult worker = cut("w", {});
  const CliResult ffmpeg = cut("f", {"--cutter", "ffmpeg"});
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.out.toStdString();
  EXPECT_EQ(worker.out.replace("/w/", "/x/"), ffmpeg.out.replace("/f/", "/x/"));
  EXPECT_EQ(QDir(dir_.filePath("w/split_output")).entryList(QDir::Files),
            QDir(dir_.filePath("f/split_output")).entryList(QDir::Files));

  const QStringList source_frames = frame_hashes(bframe_video());
  ASSERT_EQ(source_frames.size(), 200);
  for (int part = 1; part <= 4; ++part) {
    SCOPED_TRACE(part);
    const QString name = QStringLiteral("film_part%1.mp4").arg(part);
    const QStringList frames = frame_hashes(piece("w", name));
    EXPECT_EQ(frames, source_frames.mid((part - 1) * 50, 50));
    EXPECT_EQ(frame_hashes(piece("f", name)).mid(0, frames.size()), frames);
  }
  for (int part = 1; part <= 20; ++part) {
    SCOPED_TRACE(part);
    const QString name = QStringLiteral("talk_part%1.mp3").arg(part);
    EXPECT_NEAR(decoded_samples(piece("w", name)), decoded_samples(piece("f", name)), 1152);
  }
}

// A worker that crashes on every cut: each file is cut by ffmpeg, with the
// log of the ffmpeg cutter.
TEST_F(CliCutter, ACrashingWorkerFallsBackToFfmpeg) {
  QProcessEnvironment crashing = QProcessEnvironment::systemEnvironment();
  crashing.insert("MEDIASPLIT_WORKER_FAULT", "crash");
  const CliResult worker = cut("w", {}, crashing);
  const CliResult ffmpeg = cut("f", {"--cutter", "ffmpeg"});
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  EXPECT_EQ(worker.out.replace("/w/", "/x/"), ffmpeg.out.replace("/f/", "/x/"));
  const QStringList names = QDir(dir_.filePath("f/split_output")).entryList(QDir::Files);
  EXPECT_EQ(QDir(dir_.filePath("w/split_output")).entryList(QDir::Files), names);
  for (const QString& name : names) {
    EXPECT_EQ(testing::probe_seconds_for_test(piece("w", name)),
              testing::probe_seconds_for_test(piece("f", name)))
        << name.toStdString();
  }
}

TEST_F(CliCutter, RefusesAnUnknownCutter) {
  const CliResult result = run_cli({"--cutter", "sox", "a.mp3"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_TRUE(result.err.contains("invalid cutter 'sox' (choose worker or ffmpeg)"))
      << result.err.toStdString();
}

}  // namespace
}  // namespace mediasplit
