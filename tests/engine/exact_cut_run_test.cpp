// Video pieces through process_single_file with the real ffmpeg: which are
// copied, which are re-encoded, and how long they come out.
#include <chrono>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/thread_cutter.h"
#include "support/video_media.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;
using testing::count_video_frames;
using testing::kVideoFrameSeconds;

constexpr auto kAuto = ExactMode::Auto;
constexpr auto kAlways = ExactMode::Always;
constexpr auto kNever = ExactMode::Never;

// One cue cut from a source with a keyframe every second.
struct VideoCase {
  const char* name;
  const char* source;  // the file name the log line shows
  const char* cue;     // SubRip times
  ExactMode mode;
  bool reencoded;
  // As planned, except for a copy that shows its lead-in: from the keyframe before.
  double piece_seconds;
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class VideoSplit : public ::testing::Test {
 protected:
  // Splits `media`, copied into the test's folder as `name`, by the one cue
  // `cue`; returns the log lines.
  QStringList split_by_cue(const QString& media, const QString& name, const char* cue,
                           ExactMode mode) {
    const QString source = dir_.filePath(name);
    EXPECT_TRUE(QFile::copy(media, source));
    QFile cues(dir_.filePath("cues.srt"));
    EXPECT_TRUE(cues.open(QIODevice::WriteOnly));
    cues.write(QByteArray("1\n") + cue + "\nwords\n\n");
    cues.close();

    SplitSettings settings;
    settings.split_method = SplitMethod::SubtitleItems;
    settings.segment_file = cues.fileName();
    settings.exact = mode;
    const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
    EXPECT_EQ(outcome.action, FileOutcome::Action::Processed);
    EXPECT_EQ(outcome.pieces_done, 1);

    QStringList log;
    while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
      if (message->kind == ResultMessage::Kind::Log) {
        log << message->text;
      }
    }
    return log;
  }

  QString piece(const QString& name) const { return dir_.filePath("split_output/" + name); }

  QTemporaryDir dir_;
  RunState run_;
  ResultQueue queue_{1000};
  // The default cutter, as a run's thread has it.
  testing::ThreadCutter cutter_;
  SplitContext context_ = [this] {
    SplitContext context{run_, queue_, nullptr};
    return cutter_.install(context);
  }();
};

class VideoPieces : public VideoSplit, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoPieces, StartWhereTheCopyOrTheRuleSays) {
  const VideoCase& c = GetParam();
  const QStringList log = split_by_cue(testing::flash_beep_8s_mp4(), c.source, c.cue, c.mode);

  const QString line = QStringLiteral("[精确切割] %1: 1 个片段重新编码").arg(c.source);
  EXPECT_EQ(log.contains(line), c.reencoded) << log.join('\n').toStdString();
  const QString name = "words." + QFileInfo(c.source).suffix();
  EXPECT_NEAR(count_video_frames(piece(name)) * kVideoFrameSeconds, c.piece_seconds,
              kVideoFrameSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoPieces,
    ::testing::Values(VideoCase{"cue_on_a_keyframe", "clip.mp4", "00:00:01,000 --> 00:00:02,000",
                                kAuto, false, 1.0},
                      VideoCase{"cue_mid_gop", "clip %2.mp4", "00:00:03,400 --> 00:00:04,300",
                                kAuto, true, 0.9},
                      VideoCase{"cue_mid_gop_never", "clip.mp4", "00:00:03,400 --> 00:00:04,300",
                                kNever, false, 1.3},
                      // Copied: MP4 hides the 90 ms before the start, Matroska cannot.
                      VideoCase{"cue_just_after_a_keyframe", "clip.mp4",
                                "00:00:02,090 --> 00:00:03,000", kAuto, false, 0.91},
                      VideoCase{"cue_just_after_a_keyframe_mkv", "clip.mkv",
                                "00:00:02,090 --> 00:00:03,000", kAuto, false, 1.0},
                      VideoCase{"cue_just_after_a_keyframe_always", "clip.mp4",
                                "00:00:02,050 --> 00:00:03,000", kAlways, true, 0.95}),
    [](const ::testing::TestParamInfo<VideoCase>& row) { return std::string(row.param.name); });

TEST_F(VideoSplit, CoverArtIsCutAsAudio) {
  const QStringList log = split_by_cue(testing::sine_3s_cover_mp3(), "song.mp3",
                                       "00:00:01,370 --> 00:00:02,000", kAlways);
  for (const QString& line : log) {
    EXPECT_FALSE(line.startsWith("[精确切割]")) << line.toStdString();
  }
  EXPECT_NEAR(testing::decoded_seconds_for_test(piece("words.mp3")), 0.63, 0.05);
}

}  // namespace
}  // namespace mediasplit
