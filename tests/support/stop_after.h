// A flag that turns true after a generous time: it bounds a test's wait on
// something that may hang, so that the test fails by itself and says so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/hang_bound.h"

namespace mediasplit::testing {

class StopAfter {
 public:
  explicit StopAfter(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, hang_bound(limit), [this] { return done_; })) {
            stop.store(true);
          }
        }) {}
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;
  ~StopAfter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

  // Set once the time is up; hand it to the waiting code as its stop flag.
  std::atomic<bool> stop{false};

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace mediasplit::testing
