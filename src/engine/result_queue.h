// What the engine reports to the front end (log, progress, status, outcomes) and its queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include <QString>

#include "outputs/run_report.h"

namespace mediasplit {

// What the engine reports to the front end: a log line, a percentage, a
// status text for the title, or one of the run's outcomes as data.
struct ResultMessage {
  // WorkDone: every medium of the run is done (its summary so far); the
  // manifests are written before the summary line. Idle: the run hands the
  // front end back to idle, after every line it logged before.
  enum class Kind { Log, Progress, Status, FileDone, PieceDone, WorkDone, Idle, RunEnded };
  Kind kind = Kind::Log;
  QString text;
  double value = 0.0;
  // The outcome that FileDone, PieceDone, WorkDone and RunEnded carry.
  std::optional<FileReport> file;
  std::optional<PieceReport> piece;
  RunSummary summary;

  static ResultMessage log(const QString& line) { return {Kind::Log, line, 0.0, {}, {}, {}}; }
  static ResultMessage progress(double percent) {
    return {Kind::Progress, {}, percent, {}, {}, {}};
  }
  static ResultMessage status(const QString& status) {
    return {Kind::Status, status, 0.0, {}, {}, {}};
  }
  static ResultMessage file_done(FileReport report) {
    return {Kind::FileDone, {}, 0.0, std::move(report), {}, {}};
  }
  static ResultMessage piece_done(PieceReport report) {
    return {Kind::PieceDone, {}, 0.0, {}, std::move(report), {}};
  }
  static ResultMessage work_done(RunSummary summary) {
    return {Kind::WorkDone, {}, 0.0, {}, {}, summary};
  }
  static ResultMessage idle() { return {Kind::Idle, {}, 0.0, {}, {}, {}}; }
  static ResultMessage run_ended(RunSummary summary) {
    return {Kind::RunEnded, {}, 0.0, {}, {}, summary};
  }
};

// First-in-first-out, bounded: a writer waits while the queue is full, so
// nothing is ever dropped. One queue for the life of the engine.
class ResultQueue {
 public:
  explicit ResultQueue(std::size_t capacity = 1000) : capacity_(capacity) {}

  void put(ResultMessage message);
  // Waits up to `timeout` for a message.
  std::optional<ResultMessage> take(std::chrono::milliseconds timeout);
  // Ends the wait of a take() on an empty queue now (or the next one's, when
  // none waits), so that a reader told to stop need not sit out its timeout.
  void wake();
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<ResultMessage> messages_;
  bool woken_ = false;
};

}  // namespace mediasplit
