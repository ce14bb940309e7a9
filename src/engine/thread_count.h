// The run's thread count from the drop-down's text, and the default one.
#pragma once

#include <QString>

namespace mediasplit {

// The thread count used before any run and for an unreadable drop-down text.
inline constexpr int kDefaultMaxThreads = 4;

// The run's thread count from the drop-down's text: the whole number it
// holds, at most `processor_count` and at least 1. A text that is not a whole
// number takes kDefaultMaxThreads.
int max_threads_from_text(const QString& thread_text, int processor_count);

// `wanted` threads, at most `processor_count` and at least 1.
int clamp_thread_count(int wanted, int processor_count);

}  // namespace mediasplit
