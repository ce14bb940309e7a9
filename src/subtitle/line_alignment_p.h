// The steps of the line alignment, exposed so each can be tested on its own.
#pragma once

// The steps of the line alignment, each testable on its own.

#include "subtitle/line_alignment.h"

namespace mediasplit {

// Code points other than white space, at least 1.
int _line_weight(const QString& ln);

// Lines per span, in proportion to the spans' durations; every count >= 1.
std::vector<int> _allocate_counts_by_duration(const std::vector<SpeechSpan>& segs, int n_lines);

// Consecutive runs of lines, one per count; leftovers join the last group.
std::vector<QStringList> _allocate_lines_by_counts(const QStringList& lines,
                                                   const std::vector<int>& counts);

// The earliest quietest frame within `window` of `target_f`, strictly inside
// the span, when it is quieter than the target's own frame; else `target_f`.
std::int64_t _snap_boundary_frame(std::int64_t seg_start_f, std::int64_t seg_end_f,
                                  std::int64_t target_f, const std::vector<std::int64_t>& energies,
                                  int window = 8);

// One piece per line (start, end in seconds, the line's text, not yet rounded):
// the span divided by line weights, inner boundaries snapped to quiet frames,
// pieces at least `min_sub_ms` long where the span has room.
std::vector<SubtitleItem> _split_segment_into_k(double st, double et, const QStringList& lines,
                                                const std::vector<std::int64_t>& energies,
                                                int frame_ms, int min_sub_ms = 260,
                                                int snap_window_frames = 8);

// Equal shares of `duration`, one per line, times rounded to 6 decimals.
std::vector<SubtitleItem> _split_evenly(const QStringList& lines, double duration);

}  // namespace mediasplit
