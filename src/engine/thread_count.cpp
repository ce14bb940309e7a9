// Reads the thread count from the drop-down's text, bounded by the processor count.
#include "engine/thread_count.h"

#include <algorithm>

namespace mediasplit {

int max_threads_from_text(const QString& thread_text, int processor_count) {
  bool ok = false;
  int wanted = thread_text.trimmed().toInt(&ok);
  if (!ok) {
    wanted = kDefaultMaxThreads;
  }
  return clamp_thread_count(wanted, processor_count);
}

int clamp_thread_count(int wanted, int processor_count) {
  return std::max(1, std::min(wanted, std::max(1, processor_count)));
}

}  // namespace mediasplit
