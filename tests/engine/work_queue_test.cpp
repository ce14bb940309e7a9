// Tests the work queue's unfinished count and its waiting takes.
#include "engine/work_queue.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <QStringList>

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
  EXPECT_FALSE(queue.take(10ms).has_value());
  // A surplus task_done never drives the count below zero.
  queue.task_done();
  EXPECT_EQ(queue.unfinished(), 0);
}

TEST(WorkQueueTest, TakeWakesForAnItemPutLater) {
  WorkQueue queue;
  std::thread writer([&] { queue.put({QStringLiteral("late.mp3"), std::nullopt}); });
  auto item = queue.take(30s);
  writer.join();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->path, QStringLiteral("late.mp3"));
}

// A worker waiting for more hears at once that the last item elsewhere was
// done, and one that comes after it does not wait at all; a plain take()
// still waits for items that are yet to be put.
TEST(WorkQueueTest, TakeUntilAllDoneEndsWithTheLastUnfinishedItem) {
  WorkQueue queue;
  queue.put({QStringLiteral("a.mp3"), 1.0});
  ASSERT_TRUE(queue.take(0ms).has_value());
  auto waiting = std::async(std::launch::async, [&] { return queue.take_until_all_done(1h); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);  // a.mp3 is still in hand
  queue.task_done();
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(waiting.get().has_value());

  auto late = std::async(std::launch::async, [&] { return queue.take_until_all_done(1h); });
  ASSERT_EQ(late.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(late.get().has_value());

  auto plain = std::async(std::launch::async, [&] { return queue.take(30s); });
  queue.put({QStringLiteral("b.mp3"), 1.0});
  ASSERT_EQ(plain.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(plain.get()->path, QStringLiteral("b.mp3"));
}

// A batch takes the run of items its budget accepts and leaves the first
// refused one at the front, with everything behind it.
TEST(WorkQueueTest, TakeWhileStopsAtTheFirstRefusedItem) {
  WorkQueue queue;
  for (const char* name : {"a.mp3", "b.mp3", "long.mp3", "c.mp3"}) {
    queue.put({QString::fromLatin1(name), 1.0});
  }
  QStringList asked;
  const std::vector<WorkItem> taken = queue.take_while([&](const WorkItem& item) {
    asked << item.path;
    return !item.path.startsWith(QStringLiteral("long"));
  });
  ASSERT_EQ(taken.size(), 2U);
  EXPECT_EQ(taken[0].path, QStringLiteral("a.mp3"));
  EXPECT_EQ(taken[1].path, QStringLiteral("b.mp3"));
  EXPECT_EQ(asked, (QStringList{"a.mp3", "b.mp3", "long.mp3"}));
  // Taken items are still unfinished until each is handled.
  EXPECT_EQ(queue.unfinished(), 4);
  EXPECT_EQ(queue.try_take()->path, QStringLiteral("long.mp3"));
  EXPECT_EQ(queue.try_take()->path, QStringLiteral("c.mp3"));
  EXPECT_TRUE(queue.take_while([](const WorkItem&) { return true; }).empty());
}

}  // namespace
}  // namespace mediasplit
