// Copies of video with B-frames end on their planned frame, their sound with them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/group_cut.h"
#include "media/keyframes.h"
#include "media/media_ops.h"
#include "support/counted_video.h"
#include "support/fake_tools.h"
#include "support/video_media.h"

namespace mediasplit {
namespace {

using testing::counted_bframes_video;
using testing::decoded_sound_seconds;
using testing::kCountedFrameSeconds;
using testing::played_frame_numbers;

// 12 s, a keyframe every 2 s, x264's B-frames (decode times 2 frames behind).
QString bframes_mp4() { return counted_bframes_video("counted_bframes_12s.mp4", 12.0, 50); }

TEST(Mp4DecodeDelay, IsTheFirstFramesCompositionOffset) {
  const std::optional<double> delay = mp4_decode_delay(bframes_mp4());
  ASSERT_TRUE(delay.has_value());
  EXPECT_NEAR(*delay, 2 * kCountedFrameSeconds, 1e-6);
  EXPECT_FALSE(mp4_decode_delay(testing::test_media("noise_3s.m4a")).has_value());
}

enum class CutPath { Single, Group };

struct EndCase {
  const char* name;
  CutPath path;
  double start;
  double end;
  const char* container = "mp4";
  std::optional<double> seek = std::nullopt;  // as the keyframes place it
};

// 12 s like bframes_mp4(), in `container`; Matroska's picture starts 23 ms
// after the sound (its keyframes at 0.023, 2.023 …).
QString bframes_source(const char* container) {
  if (QLatin1String(container) == QLatin1String("mp4")) {
    return bframes_mp4();
  }
  return counted_bframes_video(QStringLiteral("counted_bf_12s.") + container, 12.0, 50);
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class VideoCopyEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  testing::InstalledToolsOnly installed_tools_;
  QTemporaryDir work_;
};

// A copy that starts and ends on keyframes plays exactly its frames, none
// missing and none after its end (the keyframe at the end and the frame
// decoded after it were kept before), and its sound lasts as long.
TEST_P(VideoCopyEnd, PlaysItsFramesAndNoMore) {
  const EndCase& c = GetParam();
  const QString source = bframes_source(c.container);
  const QString extension = QLatin1String(".") + QLatin1String(c.container);
  const QString target = work_.filePath("piece" + extension);
  const LeadIn lead_in = c.seek ? LeadIn::Shown : LeadIn::Hidden;
  if (c.path == CutPath::Single) {
    run_ffmpeg_cut(source, target, c.start, c.end, {}, lead_in, c.seek);
  } else {
    const GroupPiece pieces[] = {{target, c.start, c.end, lead_in, c.seek},
                                 {work_.filePath("other" + extension), 8.0, 10.0, lead_in}};
    ASSERT_TRUE(run_ffmpeg_group_cut(source, pieces, GroupForm::InputPerPiece).has_value());
  }
  const std::vector<int> frames = played_frame_numbers(target);
  std::vector<int> planned;
  for (int frame = static_cast<int>(c.start * 25); frame < static_cast<int>(c.end * 25); ++frame) {
    planned.push_back(frame);
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), planned.back());  // the last planned frame, then the end
  EXPECT_EQ(frames, planned);
  EXPECT_NEAR(decoded_sound_seconds(target), c.end - c.start, 2 * 1024.0 / 44100);
}

INSTANTIATE_TEST_SUITE_P(
    Media, VideoCopyEnd,
    ::testing::Values(EndCase{"Single", CutPath::Single, 4.0, 6.0},
                      EndCase{"SingleFromZero", CutPath::Single, 0.0, 2.0},
                      EndCase{"Group", CutPath::Group, 2.0, 6.0},
                      // Seeking 3/23 s early, Matroska lands
                      // on the keyframe at 4.023 from here.
                      EndCase{"MatroskaSingle", CutPath::Single, 4.023, 6.023, "mkv", 4.156},
                      EndCase{"MatroskaGroup", CutPath::Group, 2.023, 6.023, "mkv", 2.156}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Only a delay that ends the picture's input after its seek moves it.
TEST(VideoCopyEndOf, IsTheEndLessTheDelay) {
  EXPECT_NEAR(video_copy_end(0.08, 4.0, 6.0).value_or(0), 5.919, 1e-9);
  EXPECT_FALSE(video_copy_end(std::nullopt, 4.0, 6.0).has_value());
  EXPECT_FALSE(video_copy_end(0.08, 4.0, 4.06).has_value());  // too short: as it comes
}

TEST(VideoCopyEndOf, TheDelayOfEachContainer) {
  EXPECT_NEAR(decode_delay_from_stream("2,25/1\n").value_or(0), 0.08, 1e-9);
  EXPECT_NEAR(decode_delay_from_stream("1,30000/1001").value_or(0), 1001.0 / 30000, 1e-9);
  EXPECT_NEAR(decode_delay_from_stream("2,25/1\n\n2,25/1\n").value_or(0), 0.08, 1e-9);  // TS
  EXPECT_FALSE(decode_delay_from_stream("0,25/1").has_value());
  EXPECT_FALSE(decode_delay_from_stream("2,0/0").has_value());
  EXPECT_FALSE(decode_delay_from_stream("").has_value());
  const QString mkv = testing::counted_bframes_video("counted_bf_12s.mkv", 12);
  EXPECT_NEAR(video_decode_delay(mkv).value_or(0), 2 * kCountedFrameSeconds, 1e-6);
  EXPECT_FALSE(video_decode_delay(testing::flash_beep_8s_mp4()).has_value());  // no B-frames
}

}  // namespace
}  // namespace mediasplit
