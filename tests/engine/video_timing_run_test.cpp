// Video pieces of sources with B-frames, in containers that seek each their own way, found
// frame by frame in their source by the number each frame carries.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/keyframes.h"
#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/counted_video.h"
#include "support/thread_cutter.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;
using testing::kCountedFrameSeconds;

constexpr int kGop = 50;  // frames: a keyframe every 2 s

QString counted_mkv() { return testing::counted_bframes_video("counted_bf_30s.mkv", 30); }
QString counted_ts() { return testing::counted_bframes_video("counted_bf_30s.ts", 30); }
// Variable rate: a pause of 0.2 s after every tenth frame.
QString counted_vfr_mkv() {
  return testing::keyed_video("counted_vfr_bf_40s.mkv",
                              {testing::counted_picture(40) + ",setpts='(N/25+0.2*floor(N/10))/TB'",
                               testing::tone(50),
                               50,
                               {},
                               {"-vsync", "vfr", "-shortest"}});
}
QString counted_avi() { return testing::counted_bframes_video("counted_bf_30s.avi", 30); }
QString counted_mp4() { return testing::counted_bframes_video("counted_bf_30s.mp4", 30); }
// The MP4 stream copied into MPEG-TS: its decoder complains after a seek.
QString remuxed_ts() {
  return testing::test_media("counted_bf_30s_from_mp4.ts", {"-i", counted_mp4(), "-c", "copy"});
}

// One cue, placed from the sixth keyframe (frame 250) on.
struct TimingCase {
  const char* name;
  QString (*source)();
  const char* extension;
  double from_keyframe;  // the cue's start after that keyframe
  double length;
  bool copied;  // else re-encoded by `auto`, or cut again by the check
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class VideoTiming : public ::testing::TestWithParam<TimingCase> {
 protected:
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

QString srt_time(double seconds) {
  const auto ms = static_cast<long long>(std::llround(seconds * 1000));
  return QStringLiteral("%1:%2:%3,%4")
      .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
      .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

TEST_P(VideoTiming, ThePieceStartsWhereTheRuleSaysAndLosesNoFrame) {
  const TimingCase& c = GetParam();
  const QString media = c.source();
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(media);
  ASSERT_TRUE(keyframes && keyframes->size() > 6);
  const double start = (*keyframes)[5] + c.from_keyframe;
  const double end = start + c.length;

  const QString source = dir_.filePath(QStringLiteral("clip.") + c.extension);
  ASSERT_TRUE(QFile::copy(media, source));
  QFile cues(dir_.filePath("clip.srt"));
  ASSERT_TRUE(cues.open(QIODevice::WriteOnly));
  cues.write(
      QStringLiteral("1\n%1 --> %2\nwords\n\n").arg(srt_time(start), srt_time(end)).toUtf8());
  cues.close();
  SplitSettings settings;
  settings.split_method = SplitMethod::SubtitleItems;
  settings.segment_file = cues.fileName();
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  ASSERT_EQ(outcome.pieces_done, 1);
  QStringList log;
  while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
    log << message->text;
  }
  EXPECT_EQ(log.contains("[精确切割] " + QFileInfo(source).fileName() + ": 1 个片段重新编码"),
            !c.copied)
      << log.join('\n').toStdString();

  const std::vector<int> frames = testing::played_frame_numbers(
      dir_.filePath(QStringLiteral("split_output/words.") + c.extension));
  ASSERT_FALSE(frames.empty());
  for (std::size_t at = 1; at < frames.size(); ++at) {
    ASSERT_EQ(frames[at], frames[at - 1] + 1) << "frame " << frames[at - 1] + 1 << " is missing";
  }
  if (c.copied) {
    // From the keyframe at or before the start: never a GOP earlier.
    EXPECT_EQ(frames.front(), 5 * kGop);
  } else {
    // The frames that show over the planned range, by the source's own
    // times (a variable rate pauses between them), within one frame.
    const std::vector<double> shown = testing::frame_times_from_start(media);
    const auto showing_at = [&shown](double time) {
      const auto after = std::upper_bound(shown.begin(), shown.end(), time + 1e-6);
      return static_cast<int>(std::max<std::ptrdiff_t>(0, after - shown.begin() - 1));
    };
    const int planned_first = showing_at(start);
    const int planned_last = showing_at(end - 1e-6);
    EXPECT_NEAR(frames.front(), planned_first, 1);
    EXPECT_NEAR(static_cast<int>(frames.size()), planned_last - planned_first + 1, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoTiming,
    ::testing::Values(
        // ffmpeg asks Matroska for 3/23 s before the start: the keyframe before.
        TimingCase{"mkv_cue_on_a_keyframe", counted_mkv, "mkv", 0.0, 4.0, true},
        TimingCase{"mkv_cue_just_after_a_keyframe", counted_mkv, "mkv", 0.08, 4.0, true},
        // ffmpeg's copy from the keyframe before it ends by decode times, two
        // frames past its end (before a pause the frames run further ahead
        // of their decode times than the average rate tells): the check
        // cuts it again from its planned start.
        TimingCase{"vfr_mkv_cue_just_after_a_keyframe", counted_vfr_mkv, "mkv", 0.05, 4.0, false},
        // AVI has no presentation times to list: its decode times are its keyframes'.
        TimingCase{"avi_cue_on_a_keyframe", counted_avi, "avi", 0.0, 4.0, true},
        // MPEG-TS lands on any packet: the copy from just before the keyframe
        // starts with its picture, but keeps the sound from the seek on, some
        // 0.3 s before it: the check cuts it again from its planned start.
        TimingCase{"ts_cue_after_a_keyframe", counted_ts, "ts", 0.2, 4.0, false},
        // A decode from after the keyframe shows nothing until the next.
        TimingCase{"ts_reencode_mid_gop", counted_ts, "ts", 0.5, 2.0, false},
        TimingCase{"ts_reencode_just_before_a_keyframe", remuxed_ts, "ts", -0.023, 2.0, false}),
    [](const ::testing::TestParamInfo<TimingCase>& row) { return std::string(row.param.name); });

class VideoSound : public ::testing::Test {
 protected:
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

TEST_F(VideoSound, EveryPieceOfAnMp4WithBFramesKeepsTheSoundOfItsWholeLength) {
  // Keyframes on every cut, so that the pieces could share one read: the
  // sound stored after a keyframe but played before it belongs to the
  // piece before, where the next piece's edit list would hide it.
  const QString source = dir_.filePath("talk.mp4");
  ASSERT_TRUE(QFile::copy(testing::counted_bframes_video("counted_bf_70s.mp4", 70), source));
  SplitSettings settings;
  settings.split_method = SplitMethod::FixedSeconds;
  settings.seconds_text = QStringLiteral("10");
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  ASSERT_EQ(outcome.pieces_done, 7);
  constexpr double kAacFrame = 1024.0 / 44100;
  for (int part = 1; part <= 7; ++part) {
    const QString piece = dir_.filePath(QStringLiteral("split_output/talk_part%1.mp4").arg(part));
    EXPECT_NEAR(testing::decoded_sound_seconds(piece), 10.0, kAacFrame) << "part " << part;
    const std::vector<int> frames = testing::played_frame_numbers(piece);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), (part - 1) * 250) << "part " << part;
  }
}

TEST_F(VideoSound, StreamsThatStartLateAreCutWithinWhatTheyHold) {
  // Timestamps from 10 s on: the container says 30 s, the content lasts 20.
  const QString media =
      testing::test_media("counted_late_20s.mkv",
                          {"-f", "lavfi", "-i", testing::counted_picture(20), "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=20", "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", "-g", "50", "-c:a", "aac", "-output_ts_offset", "10"});
  const QString source = dir_.filePath("late.mkv");
  ASSERT_TRUE(QFile::copy(media, source));
  SplitSettings settings;
  settings.split_method = SplitMethod::EqualParts;
  settings.parts_text = QStringLiteral("2");
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  ASSERT_EQ(outcome.pieces_done, 2);
  const std::vector<int> second =
      testing::played_frame_numbers(dir_.filePath("split_output/late_part2.mkv"));
  ASSERT_FALSE(second.empty());
  EXPECT_NEAR(second.front(), 250, 1);
  EXPECT_NEAR(static_cast<double>(second.size()), 250, 2);
}

}  // namespace
}  // namespace mediasplit
