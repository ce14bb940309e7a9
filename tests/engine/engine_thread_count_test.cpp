// Tests reading the thread count from the drop-down's text.
#include <gtest/gtest.h>

#include "engine/thread_count.h"

namespace mediasplit {
namespace {

TEST(MaxThreadsFromTextTest, WholeNumberCappedByProcessorsAndAtLeastOne) {
  struct Case {
    const char* text;
    int processors;
    int expected;
  };
  const Case cases[] = {
      {"4", 8, 4},
      {"8", 2, 2},
      {"1", 8, 1},
      {" 3 ", 8, 3},
      {"0", 8, 1},
      {"-2", 8, 1},  // never fewer than one worker
      {"", 8, kDefaultMaxThreads},
      {"abc", 8, kDefaultMaxThreads},
      {"2.5", 8, kDefaultMaxThreads},
      {"abc", 2, 2},  // the default is capped too
      {"4", 0, 1},    // a processor count the system could not tell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(max_threads_from_text(QString::fromUtf8(c.text), c.processors), c.expected)
        << "text \"" << c.text << "\", " << c.processors << " processors";
  }
}

}  // namespace
}  // namespace mediasplit
