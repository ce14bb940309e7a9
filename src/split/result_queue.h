#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace mediasplit {

// What the engine reports to the front end: a log line, a percentage, or a
// status text for the title.
struct ResultMessage {
  enum class Kind { Log, Progress, Status };
  Kind kind = Kind::Log;
  QString text;
  double value = 0.0;

  static ResultMessage log(const QString& line) { return {Kind::Log, line, 0.0}; }
  static ResultMessage progress(double percent) { return {Kind::Progress, {}, percent}; }
  static ResultMessage status(const QString& status) { return {Kind::Status, status, 0.0}; }
};

// First-in-first-out, bounded: a writer waits while the queue is full, so
// nothing is ever dropped. One queue for the life of the engine.
class ResultQueue {
 public:
  explicit ResultQueue(std::size_t capacity = 1000) : capacity_(capacity) {}

  void put(ResultMessage message);
  // Waits up to `timeout` for a message.
  std::optional<ResultMessage> take(std::chrono::milliseconds timeout);
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<ResultMessage> messages_;
};

}  // namespace mediasplit
