// Turns Ctrl+C, SIGTERM and SIGHUP into safe calls on the main thread's event loop.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include <QTimer>

namespace mediasplit {

// Turns signals (SIGINT for Ctrl+C, and SIGTERM or SIGHUP where asked) into
// calls on the thread that owns the notifier (the main thread's event loop),
// once per signal received. The handler only counts, per signal and
// lock-free, the one thing a signal handler may do safely on every system; a
// timer on the event loop notices the counts. One instance per process; the
// previous handlers come back when it is destroyed.
class InterruptNotifier {
 public:
  // Ctrl+C only.
  explicit InterruptNotifier(std::function<void()> on_interrupt);
  // Each of `signal_numbers`; `on_signal` gets the signal's number.
  InterruptNotifier(std::function<void(int signal)> on_signal,
                    std::initializer_list<int> signal_numbers);
  ~InterruptNotifier();
  InterruptNotifier(const InterruptNotifier&) = delete;
  InterruptNotifier& operator=(const InterruptNotifier&) = delete;

 private:
  void poll();

  struct Watched {
    int signal = 0;
    int handled = 0;
    void (*previous)(int) = nullptr;
  };

  std::function<void(int)> on_signal_;
  std::vector<Watched> watched_;
  QTimer timer_;
};

}  // namespace mediasplit
