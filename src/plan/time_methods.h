// The pieces and piece estimates of the time-based methods.
#pragma once

#include <vector>

#include "plan/segment.h"
#include "plan/split_method.h"
#include "plan/split_settings.h"

namespace mediasplit {

// The pieces of one file for a time-based method, times rounded to 6 decimals.
// Throws UserError (the number reader's message) for an unreadable entry text.
std::vector<Segment> plan_time_segments(double duration, SplitMethod method,
                                        const SplitSettings& settings);

// Estimated pieces of one file for a time-based method, at least 1; an
// unreadable entry text takes its default here.
int estimate_chunks_count(double duration_s, SplitMethod method, bool keep_last,
                          const SplitSettings& settings);

// The shortest piece that the only-first mode cuts; shorter files are copied.
double only_first_rule_length(const SplitSettings& settings);

}  // namespace mediasplit
