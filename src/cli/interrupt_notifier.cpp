// Counts signals in a lock-free handler and replays them on the event loop by a timer.
#include "cli/interrupt_notifier.h"

#include <array>
#include <atomic>
#include <csignal>

namespace mediasplit {

namespace {

// A signal handler can reach nothing but process-wide state: the number of
// each signal received, lock-free so that the handler may touch it.
constexpr int kMaxSignal = 65;
std::array<std::atomic<int>, kMaxSignal> g_received{};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal_received(int signal) {
  if (signal > 0 && signal < kMaxSignal) {
    g_received[static_cast<std::size_t>(signal)].fetch_add(1);
  }
#ifdef Q_OS_WIN
  // Windows resets the handler before calling it.
  std::signal(signal, on_signal_received);
#endif
}

int received(int signal) {
  return signal > 0 && signal < kMaxSignal ? g_received[static_cast<std::size_t>(signal)].load()
                                           : 0;
}

constexpr int kPollMs = 50;

}  // namespace

InterruptNotifier::InterruptNotifier(std::function<void()> on_interrupt)
    : InterruptNotifier([call = std::move(on_interrupt)](int) { call(); }, {SIGINT}) {}

InterruptNotifier::InterruptNotifier(std::function<void(int signal)> on_signal,
                                     std::initializer_list<int> signal_numbers)
    : on_signal_(std::move(on_signal)) {
  for (const int signal : signal_numbers) {
    watched_.push_back({signal, received(signal), nullptr});
  }
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
  timer_.start(kPollMs);
  for (Watched& watched : watched_) {
    watched.previous = std::signal(watched.signal, on_signal_received);
  }
}

InterruptNotifier::~InterruptNotifier() {
  for (const Watched& watched : watched_) {
    std::signal(watched.signal, watched.previous == SIG_ERR ? SIG_DFL : watched.previous);
  }
}

void InterruptNotifier::poll() {
  // One call per signal, also when several arrived within one tick.
  for (Watched& watched : watched_) {
    while (watched.handled < received(watched.signal)) {
      ++watched.handled;
      on_signal_(watched.signal);
    }
  }
}

}  // namespace mediasplit
