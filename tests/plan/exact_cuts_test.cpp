// Which pieces are re-encoded: the rule in a table, and the listing it needs
// only where a copy could start early.
#include "plan/exact_cuts.h"

#include <algorithm>
#include <span>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "support/test_media.h"
#include "support/video_media.h"

namespace mediasplit {
namespace {

struct CutCase {
  const char* name;
  std::vector<double> keyframes;
  double start;
  double end;
  ExactMode mode;
  PieceCut expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PieceCutRule : public ::testing::TestWithParam<CutCase> {};

TEST_P(PieceCutRule, CopiesUnlessTheCopyWouldStartTooEarly) {
  const CutCase& c = GetParam();
  EXPECT_EQ(choose_piece_cut(c.keyframes, c.start, c.end, c.mode), c.expected);
}

const std::vector<double> kEveryTwoSeconds = {0.0, 2.0, 4.0, 6.0};
constexpr auto kAuto = ExactMode::Auto;
constexpr auto kAlways = ExactMode::Always;
constexpr auto kNever = ExactMode::Never;
constexpr auto kCopy = PieceCut::Copy;
constexpr auto kReencode = PieceCut::Reencode;

INSTANTIATE_TEST_SUITE_P(
    Table, PieceCutRule,
    ::testing::Values(
        CutCase{"on_a_keyframe_auto", kEveryTwoSeconds, 2.0, 3.0, kAuto, kCopy},
        CutCase{"on_a_keyframe_always", kEveryTwoSeconds, 2.0, 3.0, kAlways, kCopy},
        CutCase{"on_the_first_keyframe", kEveryTwoSeconds, 0.0, 1.0, kAlways, kCopy},
        CutCase{"within_the_tolerance_of_a_keyframe", kEveryTwoSeconds, 1.9999995, 3.0, kAlways,
                kCopy},
        // Short pieces: a copy may start up to 0.1 s early.
        CutCase{"short_piece_0_05_early", kEveryTwoSeconds, 2.05, 3.0, kAuto, kCopy},
        CutCase{"short_piece_exactly_0_1_early", kEveryTwoSeconds, 2.1, 2.6, kAuto, kCopy},
        CutCase{"short_piece_0_15_early", kEveryTwoSeconds, 2.15, 3.15, kAuto, kReencode},
        CutCase{"short_piece_0_05_early_always", kEveryTwoSeconds, 2.05, 3.0, kAlways, kReencode},
        // Long pieces: up to 10 % of the planned length.
        CutCase{"long_piece_exactly_10_percent_early", kEveryTwoSeconds, 3.0, 13.0, kAuto, kCopy},
        CutCase{"long_piece_11_percent_early", kEveryTwoSeconds, 3.1, 12.1, kAuto, kReencode},
        CutCase{"mid_gop_cue", kEveryTwoSeconds, 3.4, 4.3, kAuto, kReencode},
        CutCase{"mid_gop_cue_never", kEveryTwoSeconds, 3.4, 4.3, kNever, kCopy},
        CutCase{"after_the_last_keyframe", kEveryTwoSeconds, 7.0, 8.0, kAuto, kReencode},
        CutCase{"before_the_first_keyframe", {0.5, 2.5}, 0.0, 1.0, kAlways, kCopy},
        CutCase{"no_keyframes_known", {}, 3.4, 4.3, kAlways, kCopy}),
    [](const ::testing::TestParamInfo<CutCase>& row) { return std::string(row.param.name); });

std::vector<PlannedPiece> pieces(std::initializer_list<std::pair<double, double>> times) {
  std::vector<PlannedPiece> planned;
  for (const auto& [start, end] : times) {
    planned.push_back(PlannedPiece{start, end, std::nullopt, QString(), false});
  }
  return planned;
}

TEST(PieceCuts, VideoPiecesAreDecidedOneByOne) {
  const QString mp4 = testing::gop1s_5s_mp4();
  const PieceCutChoice automatic =
      choose_piece_cuts(mp4, pieces({{0.0, 1.0}, {1.4, 2.3}, {2.05, 3.0}}), ExactMode::Auto, {});
  EXPECT_EQ(automatic.cuts, (std::vector<PieceCut>{kCopy, kReencode, kCopy}));
  // The keyframes come along, for the copies that may share a read.
  ASSERT_TRUE(automatic.keyframes.has_value());
  EXPECT_EQ(automatic.keyframes->size(), 5u);
  EXPECT_EQ(
      choose_piece_cuts(mp4, pieces({{0.0, 1.0}, {1.4, 2.3}, {2.05, 3.0}}), ExactMode::Always, {})
          .cuts,
      (std::vector<PieceCut>{kCopy, kReencode, kReencode}));
}

TEST(PieceCuts, AudioIsCopiedAndLookedAtOnlyWhenItsContainerCouldHoldVideo) {
  QTemporaryDir dir;
  const std::vector<PlannedPiece> mid_frame = pieces({{1.37, 2.0}, {2.5, 3.0}});
  const std::vector<PieceCut> copies = {kCopy, kCopy};
  // Under a video container's name, the look at the streams finds cover art only.
  const QString cover = dir.filePath("song.mkv");
  ASSERT_TRUE(QFile::copy(testing::sine_3s_cover_mp3(), cover));
  const PieceCutChoice on_cover = choose_piece_cuts(cover, mid_frame, ExactMode::Always, {});
  EXPECT_EQ(on_cover.cuts, copies);
  EXPECT_FALSE(on_cover.keyframes.has_value());
  // An audio container, or `Never`: not looked at, so not even a missing source fails.
  EXPECT_EQ(choose_piece_cuts(dir.filePath("missing.mp3"), mid_frame, ExactMode::Always, {}).cuts,
            copies);
  EXPECT_EQ(choose_piece_cuts(dir.filePath("missing.mp4"), mid_frame, ExactMode::Never, {}).cuts,
            copies);
  EXPECT_THROW(choose_piece_cuts(dir.filePath("missing.mp4"), mid_frame, ExactMode::Auto, {}),
               UserError);
}

// Where a demuxer lets a copy start after ffmpeg's input "-ss": a model of
// the three kinds of seeking, with or without B-frames, for the seek times.
double copy_starts_at(std::span<const double> keyframes, double seek_time, DemuxerSeek seek,
                      bool b_frames) {
  const double lead = seek != DemuxerSeek::ToKeyframe && b_frames ? kSeekLeadWithBFrames : 0.0;
  const double target = seek_time - lead;
  if (seek == DemuxerSeek::ToAnyPacket) {
    // The packet at the target, then the first keyframe from there on.
    return *std::lower_bound(keyframes.begin(), keyframes.end(), target);
  }
  const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), target);
  return after == keyframes.begin() ? keyframes.front() : *std::prev(after);
}

struct SeekCase {
  const char* name;
  DemuxerSeek seek;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekTimes : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTimes, TheDemuxerStartsAtTheKeyframeAtOrBeforeTheStart) {
  const DemuxerSeek seek = GetParam().seek;
  const std::vector<double> keyframes = {0.023, 2.023, 4.023, 6.023, 8.023};
  // On a keyframe, just after one (within ffmpeg's early seek), mid-GOP,
  // just before the next one, and before the first.
  for (const double start : {2.023, 2.05, 2.15, 3.0, 4.0, 0.0}) {
    const double expected =
        start < keyframes.front()
            ? keyframes.front()
            : *std::prev(std::upper_bound(keyframes.begin(), keyframes.end(), start + 1e-9));
    for (const bool b_frames : {false, true}) {
      const double copy_seek = copy_seek_time(keyframes, start, seek);
      EXPECT_DOUBLE_EQ(copy_starts_at(keyframes, copy_seek, seek, b_frames), expected)
          << "copy from " << start << (b_frames ? " with" : " without") << " B-frames";
      // A re-encode decodes from that keyframe and cuts at the start itself.
      const double reencode_seek = reencode_seek_time(keyframes, start, seek);
      EXPECT_LE(reencode_seek, start);
      EXPECT_LE(copy_starts_at(keyframes, reencode_seek, seek, b_frames), std::max(start, expected))
          << "re-encode from " << start << (b_frames ? " with" : " without") << " B-frames";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeekTimes,
    ::testing::Values(SeekCase{"by_presentation_time", DemuxerSeek::ToKeyframe},
                      SeekCase{"by_keyframe_index", DemuxerSeek::ToKeyframeEarly},
                      SeekCase{"over_the_bytes", DemuxerSeek::ToAnyPacket}),
    [](const ::testing::TestParamInfo<SeekCase>& row) { return std::string(row.param.name); });

TEST(SeekTimes, EachContainerIsKnownByItsFirstBytes) {
  const auto ts_packets = [](qsizetype size, qsizetype first) {
    QByteArray head(3 * size, '\0');
    head[first] = head[first + size] = head[first + 2 * size] = 0x47;
    return head;
  };
  EXPECT_EQ(demuxer_seek_of(QByteArray("\0\0\0\x20"
                                       "ftypisom",
                                       12)),
            DemuxerSeek::ToKeyframe);
  EXPECT_EQ(demuxer_seek_of(QByteArray("\0\0\0\x08"
                                       "wide",
                                       8)),
            DemuxerSeek::ToKeyframe);
  EXPECT_EQ(demuxer_seek_of(QByteArray("\x1a\x45\xdf\xa3\x01", 5)), DemuxerSeek::ToKeyframeEarly);
  EXPECT_EQ(demuxer_seek_of(QByteArray("RIFF\0\0\0\0AVI ", 12)), DemuxerSeek::ToKeyframeEarly);
  EXPECT_EQ(demuxer_seek_of(ts_packets(188, 0)), DemuxerSeek::ToAnyPacket);
  EXPECT_EQ(demuxer_seek_of(ts_packets(192, 4)), DemuxerSeek::ToAnyPacket);
  EXPECT_EQ(demuxer_seek_of(QByteArray("\0\0\x01\xba\x44", 5)), DemuxerSeek::ToAnyPacket);
  EXPECT_EQ(demuxer_seek_of(QByteArray()), DemuxerSeek::ToKeyframeEarly);
  // An MP4 under another name is still an MP4.
  EXPECT_EQ(demuxer_seek_of_file(testing::gop1s_5s_mp4()), DemuxerSeek::ToKeyframe);
}

}  // namespace
}  // namespace mediasplit
