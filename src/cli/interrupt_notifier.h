#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace mediasplit {

// Turns SIGINT into calls of `on_interrupt` on the thread that owns the
// notifier (the main thread's event loop), once per signal. The handler only
// writes a byte into a pipe, the one async-signal-safe way to wake Qt; all
// work happens in the event loop. One instance per process; the previous
// disposition comes back when it is destroyed.
class InterruptNotifier {
 public:
  explicit InterruptNotifier(std::function<void()> on_interrupt);
  ~InterruptNotifier();
  InterruptNotifier(const InterruptNotifier&) = delete;
  InterruptNotifier& operator=(const InterruptNotifier&) = delete;

 private:
  void drain();

  std::function<void()> on_interrupt_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace mediasplit
