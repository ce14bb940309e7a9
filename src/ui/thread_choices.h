// The thread-count drop-down's entries and its starting choice.
#pragma once

#include <QStringList>

namespace mediasplit {

// The thread-count drop-down: "1" … "N" for N logical processors (at least
// one), starting on min(4, N).
struct ThreadChoices {
  QStringList texts;
  int initial_index = 0;
};

ThreadChoices thread_choices(int processor_count);

}  // namespace mediasplit
