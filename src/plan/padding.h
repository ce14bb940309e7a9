// Pads cue pieces into the surrounding quiet without reaching into their neighbours.
#pragma once

#include <vector>

#include "plan/segment.h"

namespace mediasplit {

// Cue pieces reaching up to `pad_ms` into the quiet around them: each starts
// up to pad_ms earlier and ends up to pad_ms later, but never past the middle
// of the gap to its neighbour in time (neighbours that already overlap give
// nothing to each other), and never outside [0, duration]. A piece is never
// shortened. Labels and order stay; times are rounded to 6 decimals. A pad of
// 0 or less returns the pieces unchanged.
std::vector<Segment> pad_segments(std::vector<Segment> segments, double duration, int pad_ms);

}  // namespace mediasplit
