// The answer lines of mediasplit-probe, without FFmpeg.
#include "probe/probe_line.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace mediasplit::probe {
namespace {

// ffprobe prints count * (1 / 1000000) with "%f": six decimals, rounded.
TEST(ProbeLineTest, DurationIsPrintedAsFfprobePrintsIt) {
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

TEST(ProbeLineTest, KeyframesFollowTheDurationInTheSameLine) {
  EXPECT_EQ(duration_line(8000000, KeyframeTexts{"1.400000", {"1.400000", "3.400000"}}),
            "{\"duration\":\"8.000000\",\"keyframes\":{\"start_time\":\"1.400000\","
            "\"times\":[\"1.400000\",\"3.400000\"]}}\n");
  EXPECT_EQ(duration_line(std::nullopt, KeyframeTexts{"N/A", {}}),
            "{\"duration\":\"N/A\",\"keyframes\":{\"start_time\":\"N/A\",\"times\":[]}}\n");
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
