// The fixed-seed random source behind "random_seconds", the same for every file and run.
#pragma once

#include <array>
#include <cstdint>

namespace mediasplit {

// The 32-bit Mersenne Twister in its reference form, seeded by the reference
// init_by_array with a one-word key, so that "random_seconds" cuts every file
// of every run at the same points. (std::seed_seq initialises differently.)
class RandomLengths {
 public:
  static constexpr std::uint32_t kSeed = 10583843;

  RandomLengths();

  // A double in [0, 1) from two outputs a, b: ((a >> 5) * 2^26 + (b >> 6)) / 2^53.
  double draw();

  std::uint32_t next_u32();

 private:
  static constexpr int kN = 624;
  void init_genrand(std::uint32_t seed);
  void init_by_array(const std::uint32_t* key, int key_length);
  void twist();

  std::array<std::uint32_t, kN> mt_{};
  int mti_ = kN + 1;
};

}  // namespace mediasplit
