// 128-bit and overflow-checked 64-bit arithmetic, native where the compiler has it.
#pragma once

// Arithmetic past 64 bits and overflow-checked 64-bit arithmetic. The
// compiler's own 128-bit type and overflow builtins are used where it has
// them; the portable versions stand in elsewhere and are tested on every
// compiler against the native ones.

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>

namespace mediasplit {

// An unsigned 128-bit value with just the operations the analysis needs.
class PortableUint128 {
 public:
  constexpr PortableUint128() = default;
  // Left implicit so that plain integers convert, as in `PortableUint128 one = 1` in divide(); the
  // high half stays 0.
  constexpr PortableUint128(std::uint64_t value) : low_(value) {}  // NOLINT: widening is lossless
  constexpr PortableUint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

  // An unsigned sum that wraps is smaller than the value before it, which is how the carry is
  // seen: a low half of 2^64 - 1 plus 1 gives 0, and the high half gains 1.
  constexpr PortableUint128& operator+=(std::uint64_t value) {
    const std::uint64_t before = low_;
    low_ += value;
    high_ += low_ < before ? 1 : 0;
    return *this;
  }
  // The borrow shows as a low half that grew. Taking away a larger value wraps modulo 2^128, as
  // the native type does.
  constexpr PortableUint128& operator-=(const PortableUint128& other) {
    const std::uint64_t before = low_;
    low_ -= other.low_;
    high_ -= other.high_ + (low_ > before ? 1 : 0);
    return *this;
  }
  // For shifts from 0 to 127. Shifting a 64-bit half by 64 is undefined, so large shifts move one
  // half into the other, and a shift of 0 must skip the second branch, where 64 - shift would be
  // 64.
  constexpr PortableUint128& operator<<=(int shift) {
    if (shift >= 64) {
      high_ = low_ << (shift - 64);
      low_ = 0;
    } else if (shift > 0) {
      high_ = (high_ << shift) | (low_ >> (64 - shift));
      low_ <<= shift;
    }
    return *this;
  }
  constexpr PortableUint128& operator>>=(int shift) {
    if (shift >= 64) {
      low_ = high_ >> (shift - 64);
      high_ = 0;
    } else if (shift > 0) {
      low_ = (low_ >> shift) | (high_ << (64 - shift));
      high_ >>= shift;
    }
    return *this;
  }

  friend constexpr bool operator==(const PortableUint128&, const PortableUint128&) = default;
  friend constexpr std::strong_ordering operator<=>(const PortableUint128& a,
                                                    const PortableUint128& b) {
    return a.high_ != b.high_ ? a.high_ <=> b.high_ : a.low_ <=> b.low_;
  }

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Uint128;
#else
using Uint128 = PortableUint128;
#endif

template <typename Wide>
struct WideDivision {
  Wide quotient;
  Wide remainder;
};

constexpr int bit_width(const PortableUint128& value) {
  return value.high() != 0 ? 64 + std::bit_width(value.high()) : std::bit_width(value.low());
}

constexpr std::uint64_t low_64(const PortableUint128& value) { return value.low(); }

// Shift-and-subtract long division; den != 0.
constexpr WideDivision<PortableUint128> divide(const PortableUint128& num,
                                               const PortableUint128& den) {
  PortableUint128 quotient;
  PortableUint128 remainder;
  // Brings down one bit of num at a time, from its highest set bit; a num of 0 skips the loop and
  // gives 0 and 0. For 7 / 2 the remainder goes 1, then 3 less 2, then 3 less 2 again, setting
  // quotient bits 1 and 0: 3, remainder 1.
  for (int bit = bit_width(num) - 1; bit >= 0; --bit) {
    // Loses no bit: the remainder is at most the bits of num read so far, fewer than 128 before
    // this shift.
    remainder <<= 1;
    PortableUint128 digit = num;
    digit >>= bit;
    remainder += digit.low() & 1;
    PortableUint128 one = 1;
    one <<= bit;
    // The remainder was below den before it was doubled and given a bit, so one subtraction brings
    // it below den again.
    if (remainder >= den) {
      remainder -= den;
      quotient = PortableUint128(quotient.high() | one.high(), quotient.low() | one.low());
    }
  }
  return {quotient, remainder};
}

#ifdef __SIZEOF_INT128__
constexpr int bit_width(Uint128 value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(value));
}

constexpr std::uint64_t low_64(Uint128 value) { return static_cast<std::uint64_t>(value); }

constexpr WideDivision<Uint128> divide(Uint128 num, Uint128 den) { return {num / den, num % den}; }

constexpr Uint128 uint128_of(std::uint64_t high, std::uint64_t low) {
  // The cast has to come before the shift, since a 64-bit value can't be shifted by 64.
  return (static_cast<Uint128>(high) << 64) | low;
}
#else
constexpr Uint128 uint128_of(std::uint64_t high, std::uint64_t low) { return {high, low}; }
#endif

namespace detail {

constexpr bool portable_add_overflows(std::int64_t a, std::int64_t b, std::int64_t* sum) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The limit is moved to the other side so that the test can't overflow itself: for b = 1, only a
  // = kMax exceeds kMax - 1.
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) {
    return true;
  }
  *sum = a + b;
  return false;
}

constexpr bool portable_mul_overflows(std::int64_t a, std::int64_t b, std::int64_t* product) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // A zero factor always fits, and must not reach the divisions below.
  if (a != 0 && b != 0) {
    // One bound for each pair of signs, chosen so that kMin is only divided by a positive number;
    // kMin / -1 would overflow. For a = kMin and b = -1 the bound is kMax / -1 = -kMax, and a lies
    // below it.
    const bool overflows =
        a > 0 ? (b > 0 ? a > kMax / b : b < kMin / a) : (b > 0 ? a < kMin / b : a < kMax / b);
    if (overflows) {
      return true;
    }
  }
  *product = a * b;
  return false;
}

}  // namespace detail

// True when a + b does not fit; otherwise *sum holds it.
constexpr bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t* sum) {
#if defined(__GNUC__) || defined(__clang__)
  // On overflow the builtin still stores the wrapped sum, while the portable version leaves *sum
  // alone, so *sum means nothing after true.
  return __builtin_add_overflow(a, b, sum);
#else
  return detail::portable_add_overflows(a, b, sum);
#endif
}

// True when a * b does not fit; otherwise *product holds it.
constexpr bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t* product) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_mul_overflow(a, b, product);
#else
  return detail::portable_mul_overflows(a, b, product);
#endif
}

}  // namespace mediasplit
