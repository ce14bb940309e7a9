// Tests padding cue pieces into the quiet without overlapping their neighbours.
#include "plan/padding.h"

#include <gtest/gtest.h>

#include "media/qstring_printer.h"

namespace mediasplit {
namespace {

// Runs pad_segments over small plans and compares the whole result, so the number of pieces and
// their order count as well as their times. A table covers how far each edge may move: by the full
// pad in a wide gap, to the middle of a short one, not at all where pieces touch or overlap, and
// no further than the medium's ends. A separate test checks that the fields padding has no reason
// to change come through with the piece.
Segment piece(double start, double end, const char* label = "x") {
  return Segment{start, end, QString::fromUtf8(label)};
}

// Times and the duration are in seconds but the pad is in milliseconds: a pad of 200 moves a start
// from 1.0 to 0.8.
struct PadCase {
  const char* name;
  std::vector<Segment> plan;
  double duration;
  int pad_ms;
  std::vector<Segment> padded;
};

class PadSegmentsTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadSegmentsTest, ReachesIntoTheQuietWithoutOverlap) {
  const PadCase& c = GetParam();
  EXPECT_EQ(pad_segments(c.plan, c.duration, c.pad_ms), c.padded);
}

// In the row out of time order, 0.4 s lies between 2.6 and 3.0, less than twice the 0.4 s pad, so
// both edges meet at 2.8, while the result keeps the plan's order. In the nested row, "b" still
// ends at 5.0, a full 2 s later, although that lies inside "a"; "a" keeps its end at 10.0 because
// the next piece by time starts before it.
INSTANTIATE_TEST_SUITE_P(
    Table, PadSegmentsTest,
    ::testing::Values(PadCase{"pad_zero_keeps_the_plan",
                              {piece(1.0, 2.0), piece(2.0, 3.0)},
                              10.0,
                              0,
                              {piece(1.0, 2.0), piece(2.0, 3.0)}},
                      PadCase{"wide_gaps_take_the_whole_pad",
                              {piece(1.0, 2.0, "a"), piece(3.0, 4.0, "b")},
                              10.0,
                              200,
                              {piece(0.8, 2.2, "a"), piece(2.8, 4.2, "b")}},
                      // 0.3 s between the pieces, less than twice 200 ms: shared at 2.15.
                      PadCase{"short_gap_is_shared_at_its_middle",
                              {piece(1.0, 2.0, "a"), piece(2.3, 3.0, "b")},
                              10.0,
                              200,
                              {piece(0.8, 2.15, "a"), piece(2.15, 3.2, "b")}},
                      PadCase{"touching_pieces_do_not_move_towards_each_other",
                              {piece(1.0, 2.0, "a"), piece(2.0, 3.0, "b")},
                              10.0,
                              500,
                              {piece(0.5, 2.0, "a"), piece(2.0, 3.5, "b")}},
                      PadCase{"first_and_last_stop_at_the_medium",
                              {piece(0.1, 1.0, "a"), piece(4.0, 4.95, "b")},
                              5.0,
                              300,
                              {piece(0.0, 1.3, "a"), piece(3.7, 5.0, "b")}},
                      // A timed cue file in another order: neighbours are found by time.
                      PadCase{"neighbours_by_time_not_by_file_order",
                              {piece(3.0, 4.0, "b"), piece(1.0, 2.6, "a")},
                              10.0,
                              400,
                              {piece(2.8, 4.4, "b"), piece(0.6, 2.8, "a")}},
                      PadCase{"overlapping_cues_give_nothing_to_each_other",
                              {piece(1.0, 2.5, "a"), piece(2.0, 3.0, "b")},
                              10.0,
                              100,
                              {piece(0.9, 2.5, "a"), piece(2.0, 3.1, "b")}},
                      // The gap before (12, 13) starts at the end of the long piece, not of
                      // the short one nested in it: its middle is 11.
                      PadCase{
                          "gap_after_a_nested_piece_is_measured_from_the_latest_end",
                          {piece(0.0, 10.0, "a"), piece(2.0, 3.0, "b"), piece(12.0, 13.0, "c")},
                          20.0,
                          2000,
                          {piece(0.0, 10.0, "a"), piece(2.0, 5.0, "b"), piece(11.0, 15.0, "c")}},
                      // An aligned line may end just past the probed duration: never shortened.
                      PadCase{"end_beyond_the_duration_stays",
                              {piece(4.0, 5.02, "a")},
                              5.0,
                              100,
                              {piece(3.9, 5.02, "a")}}),
    [](const ::testing::TestParamInfo<PadCase>& param_info) {
      // GoogleTest builds the test's name from this, so each row needs a unique name of letters,
      // digits and underscores.
      return std::string(param_info.param.name);
    });

TEST(PadSegments, KeepsLabelsAndBoundarySilence) {
  Segment aligned = piece(1.0, 2.0, "line");
  // Set by hand because piece() fills in only the times and the label.
  aligned.boundary_silence_ms = 330;
  const std::vector<Segment> padded = pad_segments({aligned}, 10.0, 250);
  // Fatal on purpose: with an empty result, the padded[0] reads below would be out of range.
  ASSERT_EQ(padded.size(), 1u);
  EXPECT_EQ(padded[0].label, QStringLiteral("line"));
  EXPECT_EQ(padded[0].boundary_silence_ms, 330);
  EXPECT_DOUBLE_EQ(padded[0].start, 0.75);
  EXPECT_DOUBLE_EQ(padded[0].end, 2.25);
}

}  // namespace
}  // namespace mediasplit
