// Tests each step of aligning text lines to speech spans, and the quiet around boundaries.
#include <gtest/gtest.h>

#include "media/user_error.h"
#include "subtitle/line_alignment_p.h"

namespace mediasplit {
namespace {

using Energies = std::vector<std::int64_t>;
using Spans = std::vector<SpeechSpan>;

// Checks line alignment from its smallest step up: the weight of a line, the number of lines per
// speech span, the move of a cut to a quiet frame, the split of one span, and then the whole
// alignment and the silence around its boundaries. Times are in seconds, while energies hold one
// value per 30 ms frame, so a cut at frame 57 appears as 57 * 0.03 = 1.71. The energy lists are
// flat or have a few quiet frames set by hand, which makes the expected cut easy to derive.
SubtitleItem seg(double start, double end, const QString& text) {
  return SubtitleItem{start, end, text};
}

TEST(LineWeight, CountsCodePointsWithoutWhiteSpace) {
  struct Case {
    QString line;
    int weight;
  };
  // In "12:30, ok" the space is left out and 8 characters remain, punctuation included. Blank and
  // empty lines still weigh 1, so the weights of a group of lines never add up to zero.
  const Case cases[] = {
      {QStringLiteral("你好 世界"), 4},
      {QStringLiteral("你好吗，"), 4},  // full-width punctuation counts
      {QStringLiteral("a\u3000b\u00a0c\td"), 4},
      {QStringLiteral("12:30, ok"), 8},
      {QStringLiteral("\U0001F600x"), 2},  // one code point, two UTF-16 units
      {QStringLiteral(" \u3000 "), 1},
      {QString(), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_line_weight(c.line), c.weight) << c.line.toStdString();
  }
}

Spans spans_of_durations(std::initializer_list<double> durations) {
  Spans spans;
  double at = 0.0;
  for (const double d : durations) {
    spans.push_back({at, at + d});
    // Leaves a gap of one second: durations 3 and 1 give spans 0-3 and 4-5. The gaps must not
    // influence the counts.
    at += d + 1.0;
  }
  return spans;
}

TEST(AllocateCounts, ByDurationWithLargestFractions) {
  struct Case {
    const char* name;
    Spans spans;
    int lines;
    std::vector<int> counts;
  };
  // Durations 3 and 1 with 5 lines give shares of 3.75 and 1.25: the whole parts are 3 and 1, and
  // the line left over goes to the larger fraction. Each span gets at least 1, so 10, 0.5 and 0.5
  // with 3 lines start at 2, 1, 1, and the long span gives one back. With fewer lines than spans
  // the counts add up to more than the lines.
  const Case cases[] = {
      {"larger_fraction_takes_the_rest", spans_of_durations({3.0, 1.0}), 5, {4, 1}},
      {"equal_fractions_earliest_first", spans_of_durations({1.0, 1.0, 1.0}), 4, {2, 1, 1}},
      {"equal_fractions_two_extra", spans_of_durations({1.0, 1.0, 1.0}), 5, {2, 2, 1}},
      // base 2, 1, 1 overshoots; the small fractions hold only 1 each.
      {"overshoot_taken_from_the_long_span", spans_of_durations({10.0, 0.5, 0.5}), 3, {1, 1, 1}},
      {"fewer_lines_than_spans", spans_of_durations({5.0, 1.0, 1.0}), 2, {1, 1, 1}},
      {"one_line_three_spans", spans_of_durations({5.0, 1.0, 1.0}), 1, {1, 1, 1}},
      {"one_span_takes_all", spans_of_durations({2.0}), 7, {7}},
      {"zero_length_span_counts_as_10ms", Spans{{1.0, 1.0}, {2.0, 3.0}}, 2, {1, 1}},
      {"no_spans", Spans{}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_allocate_counts_by_duration(c.spans, c.lines), c.counts);
  }
}

TEST(AllocateLines, ConsecutiveGroupsLeftoversToTheLast) {
  const QStringList lines{"a", "b", "c"};
  using Groups = std::vector<QStringList>;
  EXPECT_EQ(_allocate_lines_by_counts(lines, {2, 1}), (Groups{{"a", "b"}, {"c"}}));
  // Such counts arise when there are fewer lines than spans; the group that finds no line left is
  // empty.
  EXPECT_EQ(_allocate_lines_by_counts({"a", "b"}, {1, 1, 1}), (Groups{{"a"}, {"b"}, {}}));
  // Lines beyond the sum of the counts join the last group, so none is lost.
  EXPECT_EQ(_allocate_lines_by_counts(lines, {1}), (Groups{{"a", "b", "c"}}));
  EXPECT_EQ(_allocate_lines_by_counts(lines, {1, 1}), (Groups{{"a"}, {"b", "c"}}));
}

TEST(SnapBoundary, QuietestFrameWithinTheWindow) {
  // Three equally quiet frames at 10, 12 and 15 in a loud span show which one wins a tie and which
  // ones the window reaches.
  Energies energies(30, 500);
  energies[10] = 100;
  energies[12] = 100;
  energies[15] = 100;
  struct Case {
    const char* name;
    std::int64_t start_f, end_f, target_f;
    Energies energies;
    std::int64_t expected;
  };
  // Frames 0 to 19 exist, so a target of 21 has no energy of its own. The window reaches 8 frames
  // back, and the earliest of the equal frames, 21 - 8 = 13, is taken.
  const Energies loud_tail(20, 900);
  // With target 13 the tie goes to frame 10, but a target that is itself as quiet stays where it
  // is. A span starting at 11 puts frame 10 out of reach, so 12 wins. From target 22 only frame 15
  // lies within 8 frames.
  const Case cases[] = {
      {"earliest_of_equal_quiet_frames", 0, 30, 13, energies, 10},
      {"target_as_quiet_as_the_best_stays", 0, 30, 12, energies, 12},
      {"window_stops_inside_the_span", 11, 30, 13, energies, 12},
      {"window_half_width", 0, 30, 22, energies, 15},
      {"window_of_one_position", 0, 2, 1, energies, 1},
      {"no_energies", 0, 30, 13, Energies{}, 13},
      // Past the data the target has no bar: the quietest frame wins however loud.
      {"target_past_the_data", 0, 21, 21, loud_tail, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_snap_boundary_frame(c.start_f, c.end_f, c.target_f, c.energies), c.expected);
  }
}

TEST(SplitSegment, TargetsRoundHalvesToEven) {
  // In flat energy no frame is quieter than the target, so a cut stays there and the result shows
  // the rounding alone.
  const Energies flat(40, 500);
  // Frames 0-25: target 12.5 -> 12; frames 0-27: 13.5 -> 14.
  EXPECT_EQ(_split_segment_into_k(0.0, 0.75, {"a", "b"}, flat, 30),
            (std::vector<SubtitleItem>{seg(0.0, 0.36, "a"), seg(0.36, 0.75, "b")}));
  // 0.81 s is 27 frames and half of it 13.5, which goes to the even 14, or 0.42 s. Always rounding
  // halves down would give 13 and 0.39.
  EXPECT_EQ(_split_segment_into_k(0.0, 0.81, {"a", "b"}, flat, 30),
            (std::vector<SubtitleItem>{seg(0.0, 0.42, "a"), seg(0.42, 0.81, "b")}));
}

TEST(SplitSegment, WorkedSpanSnapsAndKeepsMinimumPieces) {
  // Span 1.2-3.0 s = frames 40-100, lines weighing 4, 6 and 2.
  Energies energies(110, 900);
  // The first cut aims at 40 + 60 * 4 / 12 = 60. Frames 57 and 63 are equally quiet and equally
  // far away, so the earlier one is chosen.
  energies[57] = 100;
  energies[63] = 100;
  // The second cut aims at 40 + 60 * 10 / 12 = 90. Frame 86 is nearer than 95 but louder, and the
  // lower energy wins over the distance.
  energies[86] = 300;
  energies[95] = 200;
  EXPECT_EQ(_snap_boundary_frame(40, 100, 60, energies), 57);
  // The snap alone knows no minimum length. The split applies it afterwards: 9 frames for the last
  // line put the cut at 100 - 9 = 91, or 2.73 s.
  EXPECT_EQ(_snap_boundary_frame(40, 100, 90, energies), 95);
  // 95 leaves 5 frames for the last line: pulled back to 91.
  EXPECT_EQ(_split_segment_into_k(1.2, 3.0, {"abcd", "abcdef", "ab"}, energies, 30),
            (std::vector<SubtitleItem>{seg(1.2, 1.71, "abcd"), seg(1.71, 2.73, "abcdef"),
                                       seg(2.73, 3.0, "ab")}));
}

TEST(SplitSegment, ShortSpansOverlapFromTheStart) {
  const Energies flat(30, 500);
  const QStringList three{"a", "b", "c"};
  // Ten frames cannot hold three pieces of 9. The first line takes frames 0-9, the second starts
  // again at 0 and ends at 1, and the last keeps its 9 frames, 1-10.
  EXPECT_EQ(
      _split_segment_into_k(0.0, 0.3, three, flat, 30),
      (std::vector<SubtitleItem>{seg(0.0, 0.27, "a"), seg(0.0, 0.03, "b"), seg(0.03, 0.3, "c")}));
  // With 20 frames the two later lines keep 9 each, which leaves frames 0-2 for the first and no
  // overlap.
  EXPECT_EQ(
      _split_segment_into_k(0.0, 0.6, three, flat, 30),
      (std::vector<SubtitleItem>{seg(0.0, 0.06, "a"), seg(0.06, 0.33, "b"), seg(0.33, 0.6, "c")}));
}

TEST(SplitSegment, OneLineKeepsTheExactSpanAndNoneGivesNothing) {
  // A single line needs no cut, so its times do not pass through frames and the energies may be
  // empty. Rounding to six decimals is not done at this step.
  EXPECT_EQ(_split_segment_into_k(1.23456789, 2.5, {"x"}, {}, 30),
            (std::vector<SubtitleItem>{seg(1.23456789, 2.5, "x")}));
  EXPECT_TRUE(_split_segment_into_k(0.0, 1.0, {}, {}, 30).empty());
}

TEST(AlignLines, EvenSplitWithoutSpeech) {
  SpeechAnalysis analysis;
  analysis.duration = 10.0;
  EXPECT_EQ(align_lines_to_speech({"1", "2", "3", "4"}, analysis),
            (std::vector<SubtitleItem>{seg(0.0, 2.5, "1"), seg(2.5, 5.0, "2"), seg(5.0, 7.5, "3"),
                                       seg(7.5, 10.0, "4")}));
  analysis.duration = 1.0;
  const std::vector<SubtitleItem> thirds = align_lines_to_speech({"a", "b", "c"}, analysis);
  // Neighbours share one rounded value, so rounding opens no gap or overlap between the pieces.
  EXPECT_EQ(thirds[1], seg(0.333333, 0.666667, "b"));
  EXPECT_EQ(thirds[2], seg(0.666667, 1.0, "c"));
}

TEST(AlignLines, EmptyAudioFailsInsteadOfInvertedPieces) {
  const SpeechAnalysis empty;  // as an analysis WAV without samples yields
  try {
    align_lines_to_speech({"a", "b", "c"}, empty);
    // Unlike FAIL this does not leave the test, so the check of tiny durations below still runs.
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("语音分析没有得到有效时长"));
  }
  // More lines than microseconds of audio: pieces shrink, never turn round.
  for (const SubtitleItem& piece : _split_evenly({"a", "b", "c", "d"}, 0.000002)) {
    // Four pieces of 2 microseconds are 0.5 each, less than the six decimals can show. Some
    // therefore have no length, and equality must be allowed.
    EXPECT_LE(piece.start, piece.end) << piece.text.toStdString();
  }
}

TEST(AlignLines, SpansTakeTheirLinesInOrder) {
  SpeechAnalysis analysis;
  analysis.duration = 12.0;
  analysis.energies = Energies(400, 900);
  analysis.speech_segs = {{0.3, 5.3}, {6.0, 7.0}, {9.0, 10.0}};
  // Two lines for three spans: one each for the first two, none for the third.
  EXPECT_EQ(align_lines_to_speech({"first", "second"}, analysis),
            (std::vector<SubtitleItem>{seg(0.3, 5.3, "first"), seg(6.0, 7.0, "second")}));
  // The line goes to the first span in time, and the two later spans give no items.
  EXPECT_EQ(align_lines_to_speech({"only"}, analysis),
            (std::vector<SubtitleItem>{seg(0.3, 5.3, "only")}));

  // A lone line keeps the span's exact times, rounded to six decimals.
  analysis.speech_segs = {{0.1 * 3, 0.9}};
  // Makes sure that the input really differs from 0.3; otherwise the comparison below would pass
  // without any rounding.
  ASSERT_NE(0.1 * 3, 0.3);
  EXPECT_EQ(align_lines_to_speech({"x"}, analysis),
            (std::vector<SubtitleItem>{seg(0.3, 0.9, "x")}));
}

TEST(BoundarySilence, TheQuietStretchAroundTheBoundary) {
  // Frames of 30 ms: quiet 0-1, speech 2-4, quiet 5-7, speech 8-9.
  const Energies energies{0, 0, 50, 50, 50, 0, 0, 0, 50, 50};
  struct Case {
    const char* name;
    double time;
    int ms;
  };
  // The time is rounded to a frame edge and the quiet frames on both sides are added: 0.15 is edge
  // 5, followed by frames 5-7, or 3 * 30 = 90 ms. Edge 7 lies inside the same pause and counts
  // both ways to the same 90. At 0.30 there is no frame ahead and speech behind, which gives 0.
  const Case cases[] = {
      {"speech_ends_at_the_boundary", 0.15, 90},
      {"inside_the_pause", 0.21, 90},
      {"off_the_frame_grid_rounds_to_a_frame", 0.149, 90},
      {"through_speech", 0.09, 0},
      {"start_of_the_audio", 0.0, 60},
      {"speech_runs_to_the_end_of_the_audio", 0.30, 0},
      {"past_the_audio", 0.36, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_boundary_silence_ms(c.time, energies, 10, 30), c.ms) << c.name;
  }
}

TEST(BoundarySilence, ABoundaryForcedIntoSpeechGetsZero) {
  // One unbroken span of speech (3 s), then 0.6 s of quiet: two lines of
  // equal weight must meet in the middle of the speech.
  SpeechAnalysis analysis;
  analysis.duration = 3.6;
  analysis.energies = Energies(100, 900);
  // Adds 20 silent frames, 0.6 s, after the 100 loud ones; resize leaves the existing values
  // alone.
  analysis.energies.resize(120, 0);
  analysis.th = 450;
  analysis.speech_segs = {{0.0, 3.0}};
  // Equal weights put the cut at frame 50, and with no quieter frame in reach it stays there, at
  // 1.5 s.
  const std::vector<SubtitleItem> lines = align_lines_to_speech({"ab", "cd"}, analysis);
  // Must stop the test on a mismatch, because the lines below index both items.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].end, 1.5);
  EXPECT_EQ(_boundary_silence_ms(lines[0].end, analysis.energies, analysis.th, 30), 0);
  // The last line ends at 3.0 s, frame 100, where speech stops: 20 quiet frames of 30 ms follow.
  EXPECT_EQ(_boundary_silence_ms(lines[1].end, analysis.energies, analysis.th, 30), 600);
}

}  // namespace
}  // namespace mediasplit
