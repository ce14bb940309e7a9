#pragma once

// Where an MP3 piece copied frame by frame starts and stops playing: the
// LAME header's delay and padding that trim its frames to the planned
// samples. Plain arithmetic on sample counts, testable on its own.

#include <cstdint>

namespace mediasplit::probe {

// Samples a decoder drops from the front of every MP3 stream by itself; the
// LAME header's delay and padding count beyond these.
inline constexpr std::int64_t kMp3DecoderDelay = 529;
// The header holds each of delay and padding in 12 bits.
inline constexpr std::int64_t kMp3MostEdge = 4095;
// A piece takes the frames that end less than this many samples before its
// start: the decoder's own delay and some 2.5 frames of 1,152 samples, so
// that the bit reservoir and the filter bank hold what a decoder of the
// whole source holds once the piece's first sample plays.
inline constexpr std::int64_t kMp3PrimingSamples = kMp3DecoderDelay + 2944;

// What a piece of frames plays, in samples counted from the source's start
// (times the source's own decoder plays them at).
struct Mp3Edges {
  std::int64_t delay = 0;    // for the LAME header
  std::int64_t padding = 0;  // for the LAME header, the decoder's delay included
  std::int64_t first = 0;    // the first sample played
  std::int64_t count = 0;    // samples played
};

// The edges of a piece planned as [`start`, `end`) whose frames play from
// `frames_first` up to `frames_end` (the source's sound ends at
// `sound_end`, before or at `frames_end`).
Mp3Edges mp3_edges(std::int64_t frames_first, std::int64_t frames_end, std::int64_t sound_end,
                   std::int64_t start, std::int64_t end);

}  // namespace mediasplit::probe
