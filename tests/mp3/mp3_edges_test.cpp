// The frames an MP3 piece takes and the LAME header's delay and padding that trim them.
#include "mp3/mp3_edges.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

// Frames of 1,152 samples; the source's first frame starts 1,105 samples
// before its first sample plays (LAME's 576 and the decoder's 529).
TEST(Mp3EdgesTest, TrimsTheFramesToThePlannedSamples) {
  const struct {
    const char* name;
    std::int64_t frames_first, frames_end, sound_end, start, end;
    Mp3Edges want;
  } cases[] = {
      // The source's own start: its encoder delay again.
      {"first piece", -1105, 88751, 1764000, 0, 88200, {576, 1080, 0, 88200}},
      // Priming frames before the start, their samples dropped.
      {"inner piece", 84143, 177455, 1764000, 88200, 176400, {3528, 1584, 88200, 88200}},
      // The source's sound ends before the frames do: its padding is kept.
      {"last piece", 1671599, 1764911, 1764000, 1675800, 1800000, {3672, 1440, 1675800, 88200}},
      // Too few frames before the start to reach it: as early as they allow.
      {"start past the delay", 100, 5000, 1764000, 10000, 20000, {4095, 529, 4724, 276}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mp3Edges edges = mp3_edges(c.frames_first, c.frames_end, c.sound_end, c.start, c.end);
    EXPECT_EQ(edges.delay, c.want.delay);
    EXPECT_EQ(edges.padding, c.want.padding);
    EXPECT_EQ(edges.first, c.want.first);
    EXPECT_EQ(edges.count, c.want.count);
  }
}

// The frames an ffmpeg copy takes, on the grid of the demuxer's times
// (the source's lead counted in): about three before the start to prime the
// decoder, and the header's edges that trim them, the same as above.
TEST(Mp3EdgesTest, ChoosesTheFramesThatPrimeTheDecoder) {
  const struct {
    const char* name;
    std::int64_t first, last;
    std::optional<std::int64_t> frames;
    Mp3Frames want;
  } cases[] = {
      {"source start", 1105, 89305, std::nullopt, {0, 77, 576, 1080, 0}},
      {"inner piece", 89305, 177505, std::nullopt, {74, 154, 3528, 1584, 3}},
      // The header's count ends the frames; the padding can't be negative.
      {"past the counted frames", 100000, 200000, 100, {83, 99, 3855, 0, 3}},
      // Nothing of its own: every frame only primes.
      {"empty piece", 50000, 50000, std::nullopt, {40, 43, 3391, 1217, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mp3Frames frames = mp3_frames_for(c.first, c.last, 1152, c.frames);
    EXPECT_EQ(frames.first_frame, c.want.first_frame);
    EXPECT_EQ(frames.last_frame, c.want.last_frame);
    EXPECT_EQ(frames.delay, c.want.delay);
    EXPECT_EQ(frames.padding, c.want.padding);
    EXPECT_EQ(frames.priming_frames, c.want.priming_frames);
  }
}

}  // namespace
}  // namespace mediasplit
