// Tests the result queue's order, wake-ups, and that a full queue holds writers back.
#include "engine/result_queue.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QStringList>

namespace mediasplit {
namespace {

using namespace std::chrono_literals;

TEST(ResultQueueTest, KeepsOrderAndKinds) {
  ResultQueue queue;
  queue.put(ResultMessage::log(QStringLiteral("一")));
  queue.put(ResultMessage::progress(42.5));
  queue.put(ResultMessage::status(QStringLiteral("处理完成")));

  auto first = queue.take(0ms);
  auto second = queue.take(0ms);
  auto third = queue.take(0ms);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->kind, ResultMessage::Kind::Log);
  EXPECT_EQ(first->text, QStringLiteral("一"));
  EXPECT_EQ(second->kind, ResultMessage::Kind::Progress);
  EXPECT_DOUBLE_EQ(second->value, 42.5);
  EXPECT_EQ(third->kind, ResultMessage::Kind::Status);
  EXPECT_EQ(third->text, QStringLiteral("处理完成"));
  EXPECT_FALSE(queue.take(10ms).has_value());
}

TEST(ResultQueueTest, TakeWakesForAMessagePutLater) {
  ResultQueue queue;
  std::thread writer([&] { queue.put(ResultMessage::log(QStringLiteral("late"))); });
  auto message = queue.take(30s);
  writer.join();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, QStringLiteral("late"));
}

// A reader told to stop is woken at once, not at the end of its wait (a
// wake that finds no reader ends the next wait), and a message still wins.
TEST(ResultQueueTest, WakeEndsAWaitOnAnEmptyQueueOnce) {
  ResultQueue queue;
  std::thread waker([&] { queue.wake(); });
  waker.join();
  EXPECT_FALSE(queue.take(3600s).has_value());
  queue.put(ResultMessage::log(QStringLiteral("kept")));
  queue.wake();
  const auto message = queue.take(3600s);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, QStringLiteral("kept"));
}

// A full queue must hold its writers back, and every message written must
// come out exactly once, in each writer's own order.
TEST(ResultQueueTest, FullQueueHoldsWritersAndLosesNothing) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 600;  // 2400 messages through a queue of 1000
  ResultQueue queue;
  ASSERT_EQ(queue.capacity(), 1000u);

  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        queue.put(ResultMessage::log(QStringLiteral("%1:%2").arg(w).arg(i)));
        ++written;
      }
    });
  }

  // Nobody reads yet: the writers must stop at the bound and stay there.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const int bound = static_cast<int>(queue.capacity());
  while ((queue.size() < queue.capacity() || written.load() < bound) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(queue.size(), queue.capacity());
  EXPECT_EQ(written.load(), bound) << "a writer got past a full queue";

  std::vector<int> next(kWriters, 0);
  for (int n = 0; n < kWriters * kPerWriter; ++n) {
    auto message = queue.take(30s);
    ASSERT_TRUE(message.has_value()) << "message " << n << " lost";
    EXPECT_LE(queue.size(), queue.capacity());
    const QStringList parts = message->text.split(':');
    ASSERT_EQ(parts.size(), 2);
    const int w = parts[0].toInt();
    EXPECT_EQ(parts[1].toInt(), next[w]) << "writer " << w << " out of order";
    next[w] = parts[1].toInt() + 1;
  }
  for (auto& writer : writers) {
    writer.join();
  }
  EXPECT_FALSE(queue.take(0ms).has_value());
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(next[w], kPerWriter);
  }
}

}  // namespace
}  // namespace mediasplit
