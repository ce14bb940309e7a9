// Checks the portable wide arithmetic against the compiler's own at the edges.
#include "media/wide_arithmetic.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each ordered pair of the values is tried, so both operand orders and all sign combinations are
// covered.
TEST(CheckedArithmetic, PortableAndCompilerChecksAgreeAtTheEdges) {
  // 3037000499 is the largest integer whose square fits 64 signed bits: 9223372030926249001, while
  // the next one's square, 9223372037000250000, exceeds kMax. Likewise kMax / 2 doubled is kMax -
  // 1, but kMax / 2 + 1 doubled is one past kMax.
  const std::int64_t values[] = {0,     1,          -1,         2,           -2,       3600,
                                 -3600, 3037000499, 3037000500, -3037000500, kMax / 2, kMax / 2 + 1,
                                 kMax,  kMin,       kMin + 1,   kMin / 2};
  for (const std::int64_t a : values) {
    for (const std::int64_t b : values) {
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      std::int64_t portable = 7;
      std::int64_t native = 7;
      const bool add_over = detail::portable_add_overflows(a, b, &portable);
      ASSERT_EQ(add_over, add_overflows(a, b, &native));
      // The results are compared only when nothing overflowed; after an overflow the test asks
      // nothing of the stored value.
      if (!add_over) {
        EXPECT_EQ(portable, native);
      }
      const bool mul_over = detail::portable_mul_overflows(a, b, &portable);
      ASSERT_EQ(mul_over, mul_overflows(a, b, &native));
      if (!mul_over) {
        EXPECT_EQ(portable, native);
      }
    }
  }
  // Fixed answers, so that two checks agreeing on a wrong one would still be caught. kMin * -1 is
  // 2^63, one more than kMax.
  std::int64_t out = 0;
  EXPECT_TRUE(detail::portable_add_overflows(kMax, 1, &out));
  EXPECT_TRUE(detail::portable_add_overflows(kMin, -1, &out));
  EXPECT_TRUE(detail::portable_mul_overflows(kMin, -1, &out));
  EXPECT_TRUE(detail::portable_mul_overflows(3037000500, 3037000500, &out));
  EXPECT_FALSE(detail::portable_mul_overflows(3037000499, 3037000499, &out));
  EXPECT_EQ(out, 3037000499LL * 3037000499LL);
}

TEST(PortableUint128, DividesShiftsAndCarriesLikeTheWideType) {
  // The halves are given high first, so {1, 0} is 2^64; divided by 3 it gives 0x5555555555555555
  // and a remainder of 1.
  const struct {
    std::uint64_t num_high, num_low, den_high, den_low;
  } cases[] = {
      {0, 25, 0, 2},
      {0, 0, 0, 7},
      {0x2CE, 0xA2C579B9BC15C6C4ull, 0, 5760},
      {~0ull, ~0ull, 0, 1},
      {~0ull, ~0ull, ~0ull, ~0ull},
      {1, 0, 0, 3},
      {0x8000000000000000ull, 0, 0x10, 0x1234},
      {0x30, 0xD27903506EA72ED9ull, 0x31, 0},  // divisor larger: quotient 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.num_high << ":" << c.num_low << " / "
                                    << c.den_high << ":" << c.den_low);
    const PortableUint128 num(c.num_high, c.num_low);
    const PortableUint128 den(c.den_high, c.den_low);
    const auto [quotient, remainder] = divide(num, den);
    // Holds for any correct division, and is checked even where the compiler has no 128-bit type
    // to compare with.
    EXPECT_LT(remainder, den);
#ifdef __SIZEOF_INT128__
    const Uint128 wide_num = uint128_of(c.num_high, c.num_low);
    const Uint128 wide_den = uint128_of(c.den_high, c.den_low);
    EXPECT_EQ(bit_width(num), bit_width(wide_num));
    const Uint128 expected_quotient = wide_num / wide_den;
    const Uint128 expected_remainder = wide_num % wide_den;
    EXPECT_EQ(quotient, PortableUint128(static_cast<std::uint64_t>(expected_quotient >> 64),
                                        low_64(expected_quotient)));
    EXPECT_EQ(remainder, PortableUint128(static_cast<std::uint64_t>(expected_remainder >> 64),
                                         low_64(expected_remainder)));
    // The counts lie around the border between the halves, where bits move from one to the other.
    // 0 is an edge of its own: moving bits across by 64 - 0 would shift a 64-bit half by its full
    // width, which C++ leaves undefined.
    for (const int shift : {0, 1, 13, 63, 64, 65, 127}) {
      PortableUint128 left = num;
      left <<= shift;
      PortableUint128 right = num;
      right >>= shift;
      const Uint128 wide_left = wide_num << shift;
      const Uint128 wide_right = wide_num >> shift;
      EXPECT_EQ(left,
                PortableUint128(static_cast<std::uint64_t>(wide_left >> 64), low_64(wide_left)))
          << shift;
      EXPECT_EQ(right,
                PortableUint128(static_cast<std::uint64_t>(wide_right >> 64), low_64(wide_right)))
          << shift;
    }
#endif
  }
  // Adding 1 to a full low half must carry into the high one, and subtracting it again must borrow
  // back.
  PortableUint128 sum(0, ~0ull);
  sum += 1;
  EXPECT_EQ(sum, PortableUint128(1, 0));
  sum -= PortableUint128(0, 1);
  EXPECT_EQ(sum, PortableUint128(0, ~0ull));
  // 2^64 needs 65 bits, and zero needs none.
  EXPECT_EQ(bit_width(PortableUint128(1, 0)), 65);
  EXPECT_EQ(bit_width(PortableUint128()), 0);
}

}  // namespace
}  // namespace mediasplit
