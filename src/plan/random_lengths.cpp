// The reference Mersenne Twister, so random lengths repeat exactly from run to run.
#include "plan/random_lengths.h"

namespace mediasplit {

namespace {

constexpr int kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
constexpr std::uint32_t kUpperMask = 0x80000000U;
constexpr std::uint32_t kLowerMask = 0x7fffffffU;

}  // namespace

RandomLengths::RandomLengths() {
  const std::uint32_t key[] = {kSeed};
  init_by_array(key, 1);
}

void RandomLengths::init_genrand(std::uint32_t seed) {
  mt_[0] = seed;
  for (int i = 1; i < kN; ++i) {
    mt_[i] = 1812433253U * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  // Marks every word as used, so the first next_u32() twists before it hands anything out.
  mti_ = kN;
}

void RandomLengths::init_by_array(const std::uint32_t* key, int key_length) {
  init_genrand(19650218U);
  int i = 1;
  int j = 0;
  for (int k = kN > key_length ? kN : key_length; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] +
             static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      // Slot 0 takes the last word so that the next step, at i = 1, mixes in its predecessor
      // across the wrap.
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
    if (j >= key_length) {
      j = 0;
    }
  }
  for (int k = kN - 1; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941U)) -
             static_cast<std::uint32_t>(i);
    ++i;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000U;  // assures a non-zero initial state
}

void RandomLengths::twist() {
  for (int k = 0; k < kN; ++k) {
    const std::uint32_t y = (mt_[k] & kUpperMask) | (mt_[(k + 1) % kN] & kLowerMask);
    // Works in place and upwards: from k = 227 on, k + kM wraps round to words this pass has
    // already renewed, so the order of the loop is part of the sequence.
    mt_[k] = mt_[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1U) != 0 ? kMatrixA : 0U);
  }
  mti_ = 0;
}

std::uint32_t RandomLengths::next_u32() {
  if (mti_ >= kN) {
    twist();
  }
  std::uint32_t y = mt_[mti_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= y >> 18;
  return y;
}

double RandomLengths::draw() {
  // 27 bits and then 26 bits make a 53-bit integer, which a double holds exactly; the largest
  // result is 1 - 2^-53, so 1.0 is out of reach. Two statements fix which output is a.
  const std::uint32_t a = next_u32() >> 5;
  const std::uint32_t b = next_u32() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

}  // namespace mediasplit
