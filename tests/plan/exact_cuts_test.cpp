// Which pieces are re-encoded: the rule in a table, and the listing it needs
// only where a copy could start early.
#include "plan/exact_cuts.h"

#include "media/user_error.h"
#include "support/test_media.h"
#include "support/video_media.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
  EXPECT_EQ(choose_piece_cuts(mp4, pieces({{0.0, 1.0}, {1.4, 2.3}, {2.05, 3.0}}),
                              ExactMode::Always, {})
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

}  // namespace
}  // namespace mediasplit
