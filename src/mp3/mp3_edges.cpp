// The frames of an MP3 piece and the LAME header's delay and padding, from sample counts.
#include "mp3/mp3_edges.h"

#include <algorithm>

namespace mediasplit {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

std::int64_t mp3_delay(std::int64_t frames_first, std::int64_t first) {
  // A decoder that starts on the first frame drops its own delay first, so
  // nothing before that can play.
  return std::clamp<std::int64_t>(first - frames_first - kMp3DecoderDelay, 0, kMp3MostEdge);
}

std::int64_t mp3_padding(std::int64_t frames_end, std::int64_t last) {
  return std::clamp<std::int64_t>(frames_end + kMp3DecoderDelay - last, 0, kMp3MostEdge);
}

std::int64_t mp3_first_needed_frame(std::int64_t delay, std::int64_t frame_samples) {
  return (delay + kMp3DecoderDelay) / frame_samples - 1;
}

Mp3Edges mp3_edges(std::int64_t frames_first, std::int64_t frames_end, std::int64_t sound_end,
                   std::int64_t start, std::int64_t end) {
  const std::int64_t delay = mp3_delay(frames_first, start);
  const std::int64_t first = frames_first + kMp3DecoderDelay + delay;
  const std::int64_t last = std::max(first, std::min({end, sound_end, frames_end}));
  const std::int64_t padding = mp3_padding(frames_end, last);
  // The decoder stops `padding` samples before the end of the frames, its
  // own delay counted in: what it plays ends there.
  const std::int64_t played_end = frames_end + kMp3DecoderDelay - padding;
  return {delay, padding, first, std::max<std::int64_t>(0, played_end - first)};
}

Mp3Frames mp3_frames_for(std::int64_t first, std::int64_t last, std::int64_t frame_samples,
                         std::optional<std::int64_t> frames) {
  const std::int64_t size = frame_samples;
  Mp3Frames copy;
  copy.first_frame = std::max<std::int64_t>(0, floor_div(first - kMp3PrimingSamples, size));
  copy.delay = mp3_delay(copy.first_frame * size, first);
  copy.last_frame = std::max<std::int64_t>(copy.first_frame, floor_div(last + size - 1, size) - 1);
  if (frames && *frames > 0) {
    copy.last_frame = std::clamp<std::int64_t>(copy.last_frame, copy.first_frame, *frames - 1);
  }
  copy.padding = mp3_padding((copy.last_frame + 1) * size, last);
  const std::int64_t own =
      last > first ? copy.last_frame - std::max(copy.first_frame, floor_div(first, size)) + 1 : 0;
  copy.priming_frames = copy.last_frame - copy.first_frame + 1 - std::max<std::int64_t>(0, own);
  return copy;
}

}  // namespace mediasplit
