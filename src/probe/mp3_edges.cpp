// The LAME header's delay and padding of an MP3 piece, from sample counts.
#include "probe/mp3_edges.h"

#include <algorithm>

namespace mediasplit::probe {

Mp3Edges mp3_edges(std::int64_t frames_first, std::int64_t frames_end, std::int64_t sound_end,
                   std::int64_t start, std::int64_t end) {
  // A decoder that starts on the piece's first frame drops its own delay
  // first, so nothing before that can play.
  const std::int64_t first = std::min(std::max(start, frames_first + kMp3DecoderDelay),
                                      frames_first + kMp3DecoderDelay + kMp3MostEdge);
  const std::int64_t last = std::max(first, std::min({end, sound_end, frames_end}));
  const std::int64_t padding = std::min(kMp3MostEdge, frames_end + kMp3DecoderDelay - last);
  // The decoder stops `padding` samples before the end of the frames, its
  // own delay counted in: what it plays ends there.
  const std::int64_t played_end = frames_end + kMp3DecoderDelay - padding;
  return {first - frames_first - kMp3DecoderDelay, padding, first,
          std::max<std::int64_t>(0, played_end - first)};
}

}  // namespace mediasplit::probe
