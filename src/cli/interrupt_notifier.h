#pragma once

#include <QTimer>
#include <functional>

namespace mediasplit {

// Turns SIGINT (Ctrl+C) into calls of `on_interrupt` on the thread that owns
// the notifier (the main thread's event loop), once per signal. The handler
// only counts, the one thing a signal handler may do safely on every system;
// a timer on the event loop notices the count. One instance per process; the
// previous handler comes back when it is destroyed.
class InterruptNotifier {
 public:
  explicit InterruptNotifier(std::function<void()> on_interrupt);
  ~InterruptNotifier();
  InterruptNotifier(const InterruptNotifier&) = delete;
  InterruptNotifier& operator=(const InterruptNotifier&) = delete;

 private:
  void poll();

  std::function<void()> on_interrupt_;
  QTimer timer_;
  int handled_ = 0;
};

}  // namespace mediasplit
