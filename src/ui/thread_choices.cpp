// Lists "1" to the processor count and picks the default entry.
#include "ui/thread_choices.h"

#include <algorithm>

#include "engine/thread_count.h"

namespace mediasplit {

ThreadChoices thread_choices(int processor_count) {
  const int count = std::max(1, processor_count);  // unknown counts as one
  ThreadChoices choices;
  for (int i = 1; i <= count; ++i) {
    choices.texts.append(QString::number(i));
  }
  choices.initial_index = std::min(kDefaultMaxThreads, count) - 1;
  return choices;
}

}  // namespace mediasplit
