// Widens cue pieces into the quiet around them, in time order, up to half of each gap.
#include "plan/padding.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "media/time_values.h"

namespace mediasplit {

std::vector<Segment> pad_segments(std::vector<Segment> segments, double duration, int pad_ms) {
  if (pad_ms <= 0 || segments.empty()) {
    return segments;
  }
  const double pad = pad_ms / 1000.0;
  // Cue files need not be in time order: neighbours are found in time order.
  std::vector<std::size_t> order(segments.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return segments[a].start < segments[b].start;
  });

  // The latest end before each piece and the earliest start after it, taken
  // from the unpadded times so that both sides of a gap agree on its middle.
  const std::size_t n = order.size();
  std::vector<double> previous_end(n, -std::numeric_limits<double>::infinity());
  std::vector<double> next_start(n, std::numeric_limits<double>::infinity());
  for (std::size_t k = 1; k < n; ++k) {
    previous_end[k] = std::max(previous_end[k - 1], segments[order[k - 1]].end);
  }
  for (std::size_t k = n - 1; k-- > 0;) {
    next_start[k] = std::min(next_start[k + 1], segments[order[k + 1]].start);
  }

  std::vector<Segment> padded = segments;
  for (std::size_t k = 0; k < n; ++k) {
    const Segment& piece = segments[order[k]];
    double earliest = std::max(0.0, piece.start - pad);
    if (previous_end[k] > -std::numeric_limits<double>::infinity()) {
      earliest =
          previous_end[k] <= piece.start
              ? std::max(earliest, round_to_6_decimals((previous_end[k] + piece.start) / 2.0))
              : piece.start;
    }
    double latest = std::min(duration, piece.end + pad);
    if (next_start[k] < std::numeric_limits<double>::infinity()) {
      latest = next_start[k] >= piece.end
                   ? std::min(latest, round_to_6_decimals((piece.end + next_start[k]) / 2.0))
                   : piece.end;
    }
    Segment& out = padded[order[k]];
    out.start = round_to_6_decimals(std::min(piece.start, earliest));
    out.end = round_to_6_decimals(std::max(piece.end, latest));
  }
  return padded;
}

}  // namespace mediasplit
