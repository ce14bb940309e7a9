// Tests that the fixed-seed generator gives the reference draws and shares no state.
#include "plan/random_lengths.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

TEST(RandomLengthsTest, FirstDrawsOfTheFixedSeed) {
  RandomLengths generator;
  const double expected[] = {0.855615199538508, 0.49282893052098053, 0.14251421772129358,
                             0.46727876033715543, 0.5508838445515075};
  for (double value : expected) {
    EXPECT_EQ(generator.draw(), value);  // bit for bit, not approximately
  }
}

// Draw 312 uses the last words of the first state, draw 313 the first of
// the second: the twist must match the reference there and later on. The
// values are those of the reference generator with the same key.
TEST(RandomLengthsTest, LaterDrawsAcrossTheStateTwists) {
  RandomLengths generator;
  double draws[1000];
  for (double& value : draws) {
    value = generator.draw();
  }
  EXPECT_EQ(draws[311], 0.7407531093967925);
  EXPECT_EQ(draws[312], 0.014012990066312736);
  EXPECT_EQ(draws[999], 0.3600414337522644);
}

// Every file gets a new generator: one in use must not move another.
TEST(RandomLengthsTest, GeneratorsShareNoState) {
  RandomLengths used;
  used.draw();
  RandomLengths fresh;
  used.draw();
  EXPECT_EQ(fresh.draw(), 0.855615199538508);
}

}  // namespace
}  // namespace mediasplit
