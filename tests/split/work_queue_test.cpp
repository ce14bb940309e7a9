/*
 * Checks a queue that tracks two things apart: the items still waiting, which come out in the
 * order they were put, and the number unfinished, which put raises and task_done lowers. A
 * consumer therefore takes an item, handles it and then calls task_done.
 */
#include "split/work_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace mediasplit {
namespace {

using namespace std::chrono_literals;

TEST(WorkQueueTest, UnfinishedCountFollowsPutAndTaskDoneNotTake) {
  WorkQueue queue;
  queue.put({QStringLiteral("a.mp3"), 5.0});
  queue.put({QStringLiteral("b.mp3"), std::nullopt});
  EXPECT_EQ(queue.unfinished(), 2);

  auto first = queue.take(0ms);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, QStringLiteral("a.mp3"));
  EXPECT_EQ(first->probed_duration, 5.0);
  // Taking is not finishing: the item is still being handled.
  EXPECT_EQ(queue.unfinished(), 2);
  queue.task_done();
  EXPECT_EQ(queue.unfinished(), 1);

  auto second = queue.try_take();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->path, QStringLiteral("b.mp3"));
  EXPECT_FALSE(second->probed_duration.has_value());
  queue.task_done();
  EXPECT_EQ(queue.unfinished(), 0);

  EXPECT_FALSE(queue.try_take().has_value());
  // On an empty queue the wait ends at its time limit with no item.
  EXPECT_FALSE(queue.take(10ms).has_value());
  // A surplus task_done never drives the count below zero.
  queue.task_done();
  EXPECT_EQ(queue.unfinished(), 0);
}

TEST(WorkQueueTest, TakeWakesForAnItemPutLater) {
  WorkQueue queue;
  std::thread writer([&] { queue.put({QStringLiteral("late.mp3"), std::nullopt}); });
  // The put may come before or during this wait, and both must deliver the item. The 30 s only
  // bound a failure.
  auto item = queue.take(30s);
  writer.join();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->path, QStringLiteral("late.mp3"));
}

}  // namespace
}  // namespace mediasplit
