#pragma once

// Where an MP3 piece copied frame by frame starts and stops playing: the
// frames it takes and the LAME header's delay and padding that trim them to
// the planned samples. Plain arithmetic on sample counts, shared by the
// cutting worker and ffmpeg's copies.

#include <cstdint>
#include <optional>

namespace mediasplit {

// Samples a decoder drops from the front of every MP3 stream by itself; the
// LAME header's delay and padding count beyond these.
inline constexpr std::int64_t kMp3DecoderDelay = 529;
// The header holds each of delay and padding in 12 bits.
inline constexpr std::int64_t kMp3MostEdge = 4095;
// A piece takes the frames that end less than this many samples before its
// start: the decoder's own delay and some 2.5 frames of 1,152 samples, so
// that the bit reservoir and the filter bank hold what a decoder of the
// whole source holds once the piece's first sample plays. The delay field
// reaches no further back than this and one frame.
inline constexpr std::int64_t kMp3PrimingSamples = kMp3DecoderDelay + 2944;

// The header's delay for frames that start on sample `frames_first` and a
// piece whose first sample is `first`, as far as the field reaches.
std::int64_t mp3_delay(std::int64_t frames_first, std::int64_t first);
// The header's padding for frames that end on sample `frames_end` and a
// piece that ends before sample `last`, the decoder's delay included.
std::int64_t mp3_padding(std::int64_t frames_end, std::int64_t last);

// The first of a piece's frames, counted from 0, that its decoder needs
// whole to play from the header's `delay` on: the one before the frame that
// plays the first sample (a frame decodes over the one before it); -1 when
// the first frame plays.
std::int64_t mp3_first_needed_frame(std::int64_t delay, std::int64_t frame_samples);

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

// The frames a copy of the samples [`first`, `last`) takes, counted on a
// grid where frame k starts on sample k * `frame_samples` (`frames`: how
// many the source has, when its header tells), and the header's edges that
// trim them to those samples.
struct Mp3Frames {
  std::int64_t first_frame = 0;
  std::int64_t last_frame = 0;  // included
  std::int64_t delay = 0;
  std::int64_t padding = 0;
  std::int64_t priming_frames = 0;  // taken only to prime the decoder
};
Mp3Frames mp3_frames_for(std::int64_t first, std::int64_t last, std::int64_t frame_samples,
                         std::optional<std::int64_t> frames);

}  // namespace mediasplit
