// Re-encoded video pieces against the real ffmpeg: their length, the sync of
// sound and picture, and a failure that leaves nothing behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/keyframes.h"
#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "media/user_error.h"
#include "support/counted_video.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "support/video_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::count_video_frames;
using testing::flash_beep_8s_mp4;

constexpr double kFrame = testing::kVideoFrameSeconds;

QString run_tool(const QString& tool, const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStandardPaths::findExecutable(tool), args);
  process.waitForFinished(-1);
  return QString::fromUtf8(process.readAll());
}

// When the picture first turns bright and the sound first turns loud.
struct Onsets {
  double flash = -1.0;
  double beep = -1.0;
};

Onsets onsets(const QString& path) {
  const QString log = run_tool(
      "ffmpeg", {"-hide_banner", "-nostats", "-i", path, "-vf", "blackdetect=d=0.02:pix_th=0.1",
                 "-af", "silencedetect=n=-40dB:d=0.02", "-f", "null", "-"});
  Onsets found;
  const QRegularExpressionMatch black = QRegularExpression(R"(black_end:([0-9.]+))").match(log);
  const QRegularExpressionMatch silence =
      QRegularExpression(R"(silence_end: ([0-9.]+))").match(log);
  if (black.hasMatch()) {
    found.flash = black.captured(1).toDouble();
  }
  if (silence.hasMatch()) {
    found.beep = silence.captured(1).toDouble();
  }
  return found;
}

class ReencodeCut : public ::testing::TestWithParam<const char*> {
 protected:
  testing::InstalledToolsOnly installed_tools_;
  QTemporaryDir work_;
};

TEST_P(ReencodeCut, MidGopPieceIsExactAndInSync) {
  // 0.37 s after a keyframe: a copy would start there, 0.37 s early.
  const QString piece = work_.filePath(QStringLiteral("piece.") + GetParam());
  const double start = 3.37;
  const double end = 5.0;

  EXPECT_EQ(run_ffmpeg_reencode_cut(flash_beep_8s_mp4(), piece, start, end), CutResult::Written);

  const double planned = end - start;
  EXPECT_NEAR(count_video_frames(piece) * kFrame, planned, kFrame);
  EXPECT_NEAR(testing::probe_seconds_for_test(piece), planned, kFrame);
  // The flash and the tone came together 0.63 s after the planned start.
  const Onsets found = onsets(piece);
  EXPECT_NEAR(found.flash, 4.0 - start, kFrame);
  EXPECT_NEAR(found.beep, 4.0 - start, 0.03);
  EXPECT_NEAR(found.flash, found.beep, 0.04);
  EXPECT_FALSE(QFileInfo::exists(temporary_path_for(piece)));
}

INSTANTIATE_TEST_SUITE_P(Containers, ReencodeCut, ::testing::Values("mp4", "mkv", "webm"));

TEST(ReencodeCutDecoderMessages, ASeekIntoTheMiddleOfAGopStillGivesTheWholePiece) {
  testing::InstalledToolsOnly installed_tools;
  // H.264 with B-frames copied into MPEG-TS: seeking there lands mid-GOP,
  // and the decoder reports the references it lacks ("reference picture
  // missing", "mmco: unref short failure") until the next keyframe, which
  // comes before the piece's start. ffmpeg exits 0 with the whole piece.
  const QString mp4 = testing::counted_bframes_video("counted_bf_30s.mp4", 30);
  const QString ts = testing::test_media("counted_bf_30s_from_mp4.ts", {"-i", mp4, "-c", "copy"});
  QTemporaryDir work;
  const QString piece = work.filePath("piece.ts");
  EXPECT_EQ(run_ffmpeg_reencode_cut(ts, piece, 12.0, 14.0), CutResult::Written);
  const std::vector<int> frames = testing::played_frame_numbers(piece);
  ASSERT_FALSE(frames.empty());
  EXPECT_NEAR(static_cast<double>(frames.size()) * testing::kCountedFrameSeconds, 2.0,
              testing::kCountedFrameSeconds + 1e-9);
  EXPECT_FALSE(QFileInfo::exists(temporary_path_for(piece)));
}

// Matroska and TS put the first picture a little after the sound's priming
// (here 23 ms): frame N plays from N/25 + 0.023. A re-encode timed on the
// frame grid of the rate would round the frame that plays over its end to
// the end and drop it, a frame short; timed as the source times its
// frames, it keeps every frame that begins before the end.
TEST(ReencodeCutFrameTimes, TheFrameThatPlaysOverTheEndIsKept) {
  testing::InstalledToolsOnly installed_tools;
  const QString mkv = testing::counted_bframes_video("counted_bf_12s.mkv", 12);
  QTemporaryDir work;
  for (const char* extension : {"mkv", "mp4"}) {
    const QString piece = work.filePath(QStringLiteral("piece.") + extension);
    EXPECT_EQ(run_ffmpeg_reencode_cut(mkv, piece, 4.0, 6.0), CutResult::Written);
    const std::vector<int> frames = testing::played_frame_numbers(piece);
    ASSERT_FALSE(frames.empty()) << extension;
    EXPECT_EQ(frames.front(), 100) << extension;  // 99 begins before 4.0
    EXPECT_EQ(frames.back(), 149) << extension;   // it plays from 5.983 to 6.023
  }
}

// The encoder's priming (one AAC frame) plays before the sound in Matroska
// and MPEG-TS, which can't hide it; were the sound also cut from the planned
// start, 23 ms before the source's first picture there, it would run two
// frames ahead of the picture. It starts with the first picture instead.
TEST(ReencodeCutSound, StartsWithThePictureWhereThePicturesStartAfterTheSound) {
  testing::InstalledToolsOnly installed_tools;
  const QString mkv = testing::counted_bframes_video("counted_bf_12s.mkv", 12);
  QTemporaryDir work;
  constexpr double kAacFrame = 1024.0 / 44100;
  for (const char* extension : {"mkv", "ts"}) {
    const QString piece = work.filePath(QStringLiteral("piece.") + extension);
    EXPECT_EQ(run_ffmpeg_reencode_cut(mkv, piece, 4.0, 6.0), CutResult::Written);
    const std::vector<int> frames = testing::played_frame_numbers(piece);
    ASSERT_FALSE(frames.empty()) << extension;
    const double pictures = static_cast<double>(frames.size()) * testing::kCountedFrameSeconds;
    EXPECT_NEAR(testing::decoded_sound_seconds(piece), pictures, kAacFrame + 1e-3) << extension;
  }
}

TEST(FirstPicture, LiesOnTheGridOfPicturesThatStartAfterTheSound) {
  const PictureGrid late{0.021, 0.04};
  EXPECT_NEAR(first_picture_from(6.005, late).value_or(0), 6.021, 1e-9);
  EXPECT_NEAR(first_picture_from(10.0, late).value_or(0), 10.021, 1e-9);
  EXPECT_NEAR(first_picture_from(0.0, late).value_or(0), 0.021, 1e-9);
  EXPECT_FALSE(first_picture_from(6.021, late).has_value());                  // on a picture
  EXPECT_FALSE(first_picture_from(6.0, PictureGrid{0.0, 0.04}).has_value());  // with the sound
  const std::optional<PictureGrid> read = picture_grid_from_json(
      R"({"programs":[],"streams":[{"r_frame_rate":"25/1","start_time":"1.421000"}],)"
      R"("format":{"start_time":"1.400000"}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_NEAR(read->first, 0.021, 1e-9);
  EXPECT_NEAR(read->frame, 0.04, 1e-9);
  EXPECT_FALSE(picture_grid_from_json(R"({"streams":[],"format":{"start_time":"0"}})"));
  EXPECT_FALSE(picture_grid_from_json(
      R"({"streams":[{"r_frame_rate":"0/0","start_time":"0.1"}],"format":{"start_time":"0"}})"));
}

TEST(ReencodeCutFrameRate, AVariableRateSourceKeepsEachFrameOnce) {
  testing::InstalledToolsOnly installed_tools;
  // Numbered frames at 25 a second, but with a pause of 0.2 s after every tenth.
  const QString vfr = testing::test_media(
      "counted_vfr_10s.mp4",
      {"-f", "lavfi", "-i", testing::counted_picture(10) + ",setpts='(N/25+0.2*floor(N/10))/TB'",
       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-vsync", "vfr"});
  QTemporaryDir work;
  const QString piece = work.filePath("piece.mp4");
  EXPECT_EQ(run_ffmpeg_reencode_cut(vfr, piece, 2.3, 4.3), CutResult::Written);
  const std::vector<int> frames = testing::played_frame_numbers(piece);
  ASSERT_FALSE(frames.empty());
  for (std::size_t at = 1; at < frames.size(); ++at) {
    EXPECT_EQ(frames[at], frames[at - 1] + 1) << "after frame " << frames[at - 1];
  }
}

TEST(ReencodeCutFailure, ATargetThatCannotHoldVideoFailsAndLeavesNothing) {
  QTemporaryDir work;
  const QString piece = work.filePath("piece.mp3");
  try {
    run_ffmpeg_reencode_cut(flash_beep_8s_mp4(), piece, 3.37, 5.0);
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().startsWith("重新编码失败: ")) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains("MP3")) << error.message().toStdString();
  }
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(ReencodeCutFailure, TheSourceItselfIsNeverTheTarget) {
  QTemporaryDir work;
  const QString source = work.filePath("clip.mp4");
  ASSERT_TRUE(QFile::copy(flash_beep_8s_mp4(), source));
  const qint64 size = QFileInfo(source).size();
  EXPECT_THROW(run_ffmpeg_reencode_cut(source, work.filePath("sub/../clip.mp4"), 3.37, 5.0),
               UserError);
  EXPECT_EQ(QFileInfo(source).size(), size);
}

}  // namespace
}  // namespace mediasplit
