#include "cli/interrupt_notifier.h"

#include <atomic>
#include <csignal>

namespace mediasplit {

namespace {

// A signal handler can reach nothing but process-wide state: the number of
// SIGINTs received, lock-free so that the handler may touch it.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

using SignalHandler = void (*)(int);
SignalHandler g_previous_handler = SIG_DFL;

extern "C" void on_sigint(int) {
  g_interrupts.fetch_add(1);
#ifdef Q_OS_WIN
  // Windows resets the handler before calling it.
  std::signal(SIGINT, on_sigint);
#endif
}

constexpr int kPollMs = 50;

}  // namespace

InterruptNotifier::InterruptNotifier(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)), handled_(g_interrupts.load()) {
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
  timer_.start(kPollMs);
  g_previous_handler = std::signal(SIGINT, on_sigint);
}

InterruptNotifier::~InterruptNotifier() {
  std::signal(SIGINT, g_previous_handler == SIG_ERR ? SIG_DFL : g_previous_handler);
}

void InterruptNotifier::poll() {
  // One call per signal, also when several arrived within one tick.
  while (handled_ < g_interrupts.load()) {
    ++handled_;
    on_interrupt_();
  }
}

}  // namespace mediasplit
