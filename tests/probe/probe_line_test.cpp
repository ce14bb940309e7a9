// The answer lines of mediasplit-probe, without FFmpeg.
#include "probe/probe_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mediasplit::probe {
namespace {

// ffprobe prints count * (1 / 1000000) with "%f": six decimals, rounded.
TEST(ProbeLineTest, DurationIsPrintedAsFfprobePrintsIt) {
  // A known count prints as text with six decimals, and an unknown one as "N/A", so the key is
  // there in both cases. 86399999999 is past the 32-bit range, so the count has to stay 64-bit all
  // the way to the text.
  const struct {
    std::optional<std::int64_t> microseconds;
    const char* line;
  } cases[] = {
      {1044898, "{\"duration\":\"1.044898\"}\n"},
      {5000000, "{\"duration\":\"5.000000\"}\n"},
      {1, "{\"duration\":\"0.000001\"}\n"},
      {0, "{\"duration\":\"0.000000\"}\n"},
      // long recordings keep every microsecond
      {86399999999, "{\"duration\":\"86399.999999\"}\n"},
      {std::nullopt, "{\"duration\":\"N/A\"}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration_line(c.microseconds), c.line) << c.line;
  }
}

TEST(ProbeLineTest, StreamsThatStartLateAreAsLongAsTheyLastFromTheStart) {
  // Where a duration, a start and a later end are all known, the expected value is the latest end
  // minus the start: 30000000 - 9977000 = 20023000, and 31400000 - 11376778 = 20023222, which
  // leaves a correct duration as it was. With no end, no start, or an end before the start, the
  // given duration comes back unchanged. Without a duration the answer stays empty, even though
  // start and end are known.
  const struct {
    const char* name;
    std::optional<std::int64_t> duration;
    std::optional<std::int64_t> start;
    std::vector<std::int64_t> ends;
    std::optional<std::int64_t> expected;
  } cases[] = {
      // The end on the container's clock given as the duration: 30 s for 20.
      {"end_given_as_duration", 30000000, 9977000, {30000000, 30000000}, 20023000},
      {"longest_stream_counts", 30000000, 10000000, {29000000, 30000000}, 20000000},
      // A start like MPEG-TS's 1.4 s, whose duration is the length already.
      {"duration_already_the_length", 20023222, 11376778, {31400000, 31183389}, 20023222},
      {"starts_at_zero", 40023000, 0, {40023000}, 40023000},
      {"no_stream_end_known", 30000000, 10000000, {}, 30000000},
      {"no_start_known", 30000000, std::nullopt, {30000000}, 30000000},
      {"no_duration", std::nullopt, 10000000, {30000000}, std::nullopt},
      {"ends_before_the_start", 30000000, 10000000, {5000000}, 30000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_duration_us(c.duration, c.start, c.ends), c.expected) << c.name;
  }
}

TEST(ProbeLineTest, KeyframesFollowTheDurationInTheSameLine) {
  // The times go in as ready text and come out in the same order, quoted as strings.
  EXPECT_EQ(duration_line(8000000, KeyframeTexts{"1.400000", {"1.400000", "3.400000"}}),
            "{\"duration\":\"8.000000\",\"keyframes\":{\"start_time\":\"1.400000\","
            "\"times\":[\"1.400000\",\"3.400000\"]}}\n");
  // A keyframe list that was read but is empty gives [], unlike the null below.
  EXPECT_EQ(duration_line(std::nullopt, KeyframeTexts{"N/A", {}}),
            "{\"duration\":\"N/A\",\"keyframes\":{\"start_time\":\"N/A\",\"times\":[]}}\n");
  // Passing nullopt still writes the key, as null, while the one-argument call used further up
  // writes no keyframes key.
  EXPECT_EQ(duration_line(5015510, std::nullopt),
            "{\"duration\":\"5.015510\",\"keyframes\":null}\n");
}

TEST(ProbeLineTest, ErrorTextIsEscapedIntoOneJsonLine) {
  EXPECT_EQ(error_line("Invalid data found when processing input"),
            "{\"error\":\"Invalid data found when processing input\"}\n");
  EXPECT_EQ(error_line("a \"quoted\" C:\\path\nnext\r\tend\x01"),
            "{\"error\":\"a \\\"quoted\\\" C:\\\\path\\nnext\\r\\tend\\u0001\"}\n");
  // UTF-8 passes through untouched.
  EXPECT_EQ(json_escaped("文件 ü"), "文件 ü");
}

}  // namespace
}  // namespace mediasplit::probe
