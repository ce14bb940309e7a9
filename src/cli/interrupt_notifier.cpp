#include "cli/interrupt_notifier.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace mediasplit {

namespace {

// A signal handler can reach nothing but process-wide state; this is the
// write end of the notifier's pipe (or -1), lock-free so the handler may read it.
std::atomic<int> g_interrupt_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous_action;

extern "C" void on_sigint(int) {
  const int saved_errno = errno;
  const int fd = g_interrupt_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds enough wake-ups; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

InterruptNotifier::InterruptNotifier(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("interrupt pipe");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_interrupt_pipe.store(write_fd_);

  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { drain(); });

  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls, so no other thread sees EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previous_action);
}

InterruptNotifier::~InterruptNotifier() {
  ::sigaction(SIGINT, &g_previous_action, nullptr);
  g_interrupt_pipe.store(-1);
  notifier_.reset();
  ::close(read_fd_);
  ::close(write_fd_);
}

void InterruptNotifier::drain() {
  char bytes[16];
  ssize_t count = 0;
  while ((count = ::read(read_fd_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      on_interrupt_();
    }
  }
}

}  // namespace mediasplit
