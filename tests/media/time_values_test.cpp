// Tests that command-line times have three correctly rounded decimals.
#include "media/time_values.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

TEST(FormatFfmpegTime, ThreeDecimalsCorrectlyRoundedTiesToEven) {
  const struct {
    double seconds;
    const char* expected;
  } cases[] = {
      {0.0, "0.000"},
      {10.0, "10.000"},
      {3.333333, "3.333"},
      {6.666667, "6.667"},
      {1.0 / 3.0, "0.333"},
      {59.9996, "60.000"},
      // Exact binary ties: the even thousandth wins.
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {0.3125, "0.312"},
      {1234.4375, "1234.438"},
      // As a double 0.0005 lies just above the tie.
      {0.0005, "0.001"},
      {3600.25, "3600.250"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ffmpeg_time(c.seconds), QString::fromLatin1(c.expected)) << c.seconds;
  }
}

TEST(RoundTo6Decimals, NearestDoubleOfTheSixDecimalText) {
  EXPECT_DOUBLE_EQ(round_to_6_decimals(1.0 / 3.0), 0.333333);
  EXPECT_DOUBLE_EQ(round_to_6_decimals(2.0000004), 2.0);
  EXPECT_DOUBLE_EQ(round_to_6_decimals(2.0000006), 2.000001);
}

}  // namespace
}  // namespace mediasplit
