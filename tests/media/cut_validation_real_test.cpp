// What the real ffmpeg says about whole and broken pieces.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::probe_seconds_for_test;
using testing::test_media;

class RealCutChecks : public ::testing::Test {
 protected:
  testing::InstalledToolsOnly installed_tools_;
  QTemporaryDir work_;
};

// Normal cuts of every kind of media print no error line, so an error line
// can fail a cut without rejecting good pieces.
TEST_F(RealCutChecks, EveryKindOfMediaCutAtTheStartMiddleAndEnd) {
  const struct {
    const char* media;
    double duration;
  } media[] = {{"sine_5s.mp3", 5}, {"sine_5s.wav", 5},  {"noise_3s.m4a", 3}, {"sine_5s.flac", 5},
               {"sine_5s.ogg", 5}, {"sine_5s.opus", 5}, {"av_3s.mp4", 3},    {"av_3s.mkv", 3}};
  for (const auto& m : media) {
    const QString source = test_media(m.media);
    const QString ext = QFileInfo(source).suffix();
    const std::pair<double, double> ranges[] = {
        {0.0, 1.0}, {1.0, m.duration - 1.0}, {m.duration - 1.0, m.duration}};
    int n = 0;
    for (const auto& [ss, to] : ranges) {
      const QString target =
          work_.filePath(QStringLiteral("%1_%2.%3").arg(m.media).arg(++n).arg(ext));
      EXPECT_EQ(run_ffmpeg_cut(source, target, ss, to), CutResult::Written) << m.media << " " << ss;
      // A stream copy of FLAC, Ogg or Matroska may keep the source's length
      // in its header: only readability is checked here.
      EXPECT_GT(probe_seconds_for_test(target), 0.0) << m.media << " " << ss;
    }
  }
  EXPECT_TRUE(
      QDir(work_.path()).entryList({"*mediasplit-tmp*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RealCutChecks, AMp3RemainderShorterThanAFrameIsSkipped) {
  const QString source = test_media("sine_5s.mp3");
  const double duration = probe_duration_seconds(source);  // a little over 5 s
  ASSERT_LT(duration - 5.0, kTooShortPieceSeconds);
  const QString target = work_.filePath("rest.mp3");
  EXPECT_EQ(run_ffmpeg_cut(source, target, 5.0, duration), CutResult::SkippedTooShort);
  EXPECT_TRUE(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RealCutChecks, AHeaderOnlyPiecePastTheRealEndOfAWavFails) {
  // A WAV whose header promises 5 s but that holds only the first second
  // (a source truncated after it was probed).
  QFile whole(test_media("sine_5s.wav"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QString source = work_.filePath("truncated.wav");
  QFile truncated(source);
  ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
  truncated.write(whole.read(44 + 44100 * 2));
  truncated.close();
  const QString target = work_.filePath("out/piece.wav");
  try {
    run_ffmpeg_cut(source, target, 3.0, 4.0);
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().startsWith("方案1(copy+map0)失败: 输出文件无效"))
        << error.message().toStdString();
  }
  EXPECT_TRUE(QDir(work_.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// ffmpeg 5.1 exits 0 after it failed to write a piece's end for want of space.
TEST_F(RealCutChecks, AFullDiskFailsTheCutAndLeavesNothing) {
  const QString mount_point = work_.filePath("small");
  QDir().mkpath(mount_point);
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=100k", "tmpfs", mount_point}) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  struct Unmount {
    QString path;
    ~Unmount() { QProcess::execute("umount", {path}); }
  } unmount{mount_point};
  const QString source = test_media("sine_40s.mp3");
  const QString target = mount_point + "/piece.mp3";
  try {
    run_ffmpeg_cut(source, target, 0, 30);
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().contains("No space left on device"))
        << error.message().toStdString();
  }
  EXPECT_TRUE(QDir(mount_point).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace mediasplit
