// Tests the time-based plans and piece estimates, including unreadable and absurd entries.
#include "plan/time_methods.h"

#include <climits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "media/user_error.h"

namespace mediasplit {
namespace {

// Fields that the helpers below don't set keep the defaults of SplitSettings.
SplitSettings with(SplitMethod method) {
  SplitSettings settings;
  settings.split_method = method;
  return settings;
}

// Time-based pieces have no text, so the label is nullopt, not an empty string.
Segment seg(double start, double end) { return Segment{start, end, std::nullopt}; }

struct PlanCase {
  // Becomes part of the test's name, so googletest requires it to be unique and made of letters,
  // digits and underscores.
  const char* name;
  double duration;
  SplitSettings settings;
  std::vector<Segment> expected;
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Takes text, not a number, so that a case can pass what a user might type, such as an empty or
// unreadable entry.
SplitSettings equal_parts(const char* parts) {
  SplitSettings settings = with(SplitMethod::EqualParts);
  settings.parts_text = QString::fromUtf8(parts);
  return settings;
}

// With `only_first` the plan is a single piece from 0, cut at the end of a shorter file.
// `keep_last` doesn't remove it: 9.5 s at a length of 10 still gives 0-9.5.
SplitSettings fixed(const char* seconds, bool keep_last, bool only_first = false) {
  SplitSettings settings = with(SplitMethod::FixedSeconds);
  settings.seconds_text = QString::fromUtf8(seconds);
  settings.keep_last = keep_last;
  settings.only_first = only_first;
  return settings;
}

SplitSettings random_range(const char* minimum, const char* maximum, bool keep_last) {
  SplitSettings settings = with(SplitMethod::RandomSeconds);
  settings.min_seconds_text = QString::fromUtf8(minimum);
  settings.max_seconds_text = QString::fromUtf8(maximum);
  settings.keep_last = keep_last;
  return settings;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, Segments) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(plan_time_segments(c.duration, c.settings.split_method, c.settings), c.expected);
}

// Each length is 5 + draw × 10, with the draws of the fixed seed: 0.855615 gives 13.556152,
// 0.492829 gives 9.928289 and so the end 23.484441. After four pieces 0.417629 s are left, and the
// fifth is cut at 40. A change to the generator or to the number of draws per piece breaks these
// values.
const std::vector<Segment> kRandom40 = {seg(0.0, 13.556152), seg(13.556152, 23.484441),
                                        seg(23.484441, 29.909583), seg(29.909583, 39.582371),
                                        seg(39.582371, 40.0)};

// Entries out of range are raised, not rejected: parts of 0 or -5 become 1, and a length of 0
// becomes 0.001 s. In the tolerance case 0.0000005 s remain after two pieces, too little for a
// third even with `keep_last`. Dropping the remainder of a file shorter than one piece leaves an
// empty plan, not an error.
INSTANTIATE_TEST_SUITE_P(
    TimeMethods, PlanTest,
    ::testing::Values(
        PlanCase{"equal_thirds_of_10s",
                 10.0,
                 equal_parts("3"),
                 {seg(0.0, 3.333333), seg(3.333333, 6.666667), seg(6.666667, 10.0)}},
        PlanCase{"equal_zero_parts_gives_one", 10.0, equal_parts("0"), {seg(0.0, 10.0)}},
        PlanCase{"equal_negative_parts_gives_one", 10.0, equal_parts("-5"), {seg(0.0, 10.0)}},
        PlanCase{
            "equal_empty_text_gives_two", 10.0, equal_parts(""), {seg(0.0, 5.0), seg(5.0, 10.0)}},
        // Each piece at least 0.000001 s: more parts than microseconds end
        // in pieces that stop at the duration.
        PlanCase{"equal_step_floor",
                 0.000002,
                 equal_parts("3"),
                 {seg(0.0, 0.000001), seg(0.000001, 0.000002), seg(0.000002, 0.000002)}},
        PlanCase{"fixed_keep_remainder",
                 25.0,
                 fixed("10", true),
                 {seg(0.0, 10.0), seg(10.0, 20.0), seg(20.0, 25.0)}},
        PlanCase{
            "fixed_drop_remainder", 25.0, fixed("10", false), {seg(0.0, 10.0), seg(10.0, 20.0)}},
        PlanCase{"fixed_tail_within_tolerance",
                 20.0000005,
                 fixed("10", true),
                 {seg(0.0, 10.0), seg(10.0, 20.0)}},
        PlanCase{"fixed_short_file_drop_remainder_is_empty", 9.5, fixed("10", false), {}},
        PlanCase{
            "fixed_empty_text_is_ten", 15.0, fixed("", true), {seg(0.0, 10.0), seg(10.0, 15.0)}},
        PlanCase{"fixed_tiny_length_is_a_millisecond",
                 0.0025,
                 fixed("0", true),
                 {seg(0.0, 0.001), seg(0.001, 0.002), seg(0.002, 0.0025)}},
        PlanCase{"fixed_only_first_long_file", 25.0, fixed("10", true, true), {seg(0.0, 10.0)}},
        PlanCase{"fixed_only_first_short_file", 9.5, fixed("10", false, true), {seg(0.0, 9.5)}},
        PlanCase{"random_40s_keep_remainder", 40.0, random_range("5", "15", true), kRandom40},
        PlanCase{"random_40s_drop_remainder", 40.0, random_range("5", "15", false),
                 std::vector<Segment>(kRandom40.begin(), kRandom40.end() - 1)},
        PlanCase{"random_empty_texts_are_5_and_15", 40.0, random_range("", "", true), kRandom40},
        PlanCase{"random_maximum_below_minimum_is_fixed",
                 25.0,
                 random_range("10", "3", true),
                 {seg(0.0, 10.0), seg(10.0, 20.0), seg(20.0, 25.0)}},
        PlanCase{
            "random_short_file_drop_remainder_is_empty", 4.0, random_range("5", "15", false), {}}),
    [](const ::testing::TestParamInfo<PlanCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(PlanTest, RoundsEveryTimeToSixDecimals) {
  const auto plan = plan_time_segments(1.0, SplitMethod::EqualParts, equal_parts("7"));
  // Seven steps of the rounded 0.142857 would add up to 0.999999. The last end must be 1.0, so
  // rounded steps must not be summed.
  ASSERT_EQ(plan.size(), 7U);
  EXPECT_EQ(plan[1].start, 0.142857);
  EXPECT_EQ(plan[1].end, 0.285714);
  EXPECT_EQ(plan[6].end, 1.0);
}

struct BadTextCase {
  SplitSettings settings;
  const char* message;
};

// An entry text that does not read fails the plan; nothing may be planned.
TEST(PlanTest, UnreadableTextsFailWithTheReadersMessage) {
  // A single blank fails, while an empty text takes the default. The message quotes the entry as
  // typed. `inf` and `nan` are refused like words, also with `only_first`, and either end of a
  // random range can be the cause.
  const BadTextCase cases[] = {
      {equal_parts("2.5"), "无法将 '2.5' 解析为整数"},
      {equal_parts(" "), "无法将 ' ' 解析为整数"},
      {fixed("ten", true), "无法将 'ten' 解析为数字"},
      {fixed("inf", true, true), "无法将 'inf' 解析为数字"},
      {random_range("5", "x", true), "无法将 'x' 解析为数字"},
      {random_range("nan", "15", true), "无法将 'nan' 解析为数字"},
  };
  for (const auto& c : cases) {
    try {
      plan_time_segments(25.0, c.settings.split_method, c.settings);
      // Reached only if the plan was made without an error. Without this line such a case would
      // pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const UserError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    }
  }
}

// A parts text of a trillion would otherwise ask for terabytes of plan.
TEST(PlanTest, AbsurdPieceCountsFailInsteadOfExhaustingMemory) {
  EXPECT_THROW(plan_time_segments(10.0, SplitMethod::EqualParts, equal_parts("1000000000000")),
               UserError);
  // 36000 s in pieces of 0.001 s would be 36 million. Each value is acceptable alone, so the check
  // has to be on the resulting count.
  EXPECT_THROW(plan_time_segments(36000.0, SplitMethod::FixedSeconds, fixed("0.001", true)),
               UserError);
  // A plan of 1000 pieces must still work, which keeps the limit from being set too low.
  EXPECT_EQ(plan_time_segments(10.0, SplitMethod::EqualParts, equal_parts("1000")).size(), 1000U);
}

struct EstimateCase {
  double duration;
  SplitSettings settings;
  int expected;
};

TEST(EstimateTest, PiecesPerFile) {
  // Unlike the plan, the estimate never fails: unreadable entries take the defaults, the result is
  // at least 1, and a huge parts count stops at INT_MAX. Random ranges match the duration over the
  // mean length: 5 and 15 give 40 / 10 = 4. One unreadable or empty end resets both, so "20" with
  // "" also gives 4, while 20 with 10 becomes 20 to 20 and gives 2.
  const EstimateCase cases[] = {
      {10.0, equal_parts("3"), 3},
      {10.0, equal_parts("0"), 1},
      {10.0, equal_parts("2.5"), 2},  // unreadable: the default, no failure
      {10.0, equal_parts(""), 2},
      {10.0, equal_parts("99999999999999"), INT_MAX},
      {25.0, fixed("10", true), 3},
      {25.0, fixed("10", false), 2},
      {20.0000005, fixed("10", true), 3},  // while the plan has 2
      {9.5, fixed("10", false), 1},
      {9.5, fixed("10", true), 1},
      {0.3, fixed("0.1", false), 2},  // 3 x 0.1 is above 0.3 in doubles
      {25.0, fixed("abc", true), 3},
      {25.0, fixed("", true), 3},
      {40.0, random_range("5", "15", true), 4},
      {40.0, random_range("5", "15", false), 4},
      {40.0, random_range("x", "30", true), 4},  // either unreadable: 5 and 15
      {40.0, random_range("20", "", true), 4},
      {40.0, random_range("20", "10", true), 2},  // maximum raised to the minimum
      {1.0, random_range("5", "15", true), 1},
  };
  for (const auto& c : cases) {
    // `keep_last` is passed on its own as well as inside the settings. The test gives both the
    // same value, so it doesn't show which one counts.
    EXPECT_EQ(estimate_chunks_count(c.duration, c.settings.split_method, c.settings.keep_last,
                                    c.settings),
              c.expected)
        << split_method_text(c.settings.split_method).toStdString() << " " << c.duration;
  }
}

// Empty and unreadable texts both give 10 here, although the plan rejects unreadable ones. 0 is
// raised to the same 0.001 s minimum as in the plan, and blanks around a number are ignored.
TEST(EstimateTest, OnlyFirstRuleLength) {
  EXPECT_DOUBLE_EQ(only_first_rule_length(fixed("10", true, true)), 10.0);
  EXPECT_DOUBLE_EQ(only_first_rule_length(fixed("", true, true)), 10.0);
  EXPECT_DOUBLE_EQ(only_first_rule_length(fixed("abc", true, true)), 10.0);
  EXPECT_DOUBLE_EQ(only_first_rule_length(fixed("0", true, true)), 0.001);
  EXPECT_DOUBLE_EQ(only_first_rule_length(fixed(" 2.5 ", true, true)), 2.5);
}

}  // namespace
}  // namespace mediasplit
