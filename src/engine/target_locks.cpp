// Holds piece targets by file-system key, waiting with an eye on the stop flag.
#include "engine/target_locks.h"

#include <chrono>

#include "plan/naming.h"

namespace mediasplit {

namespace {

// How often a waiting cut looks at its run's stop flag.
constexpr auto kStopLook = std::chrono::milliseconds(50);

}  // namespace

TargetLocks::Hold TargetLocks::acquire(const QString& target, const std::atomic<bool>& stop) {
  const QString key = file_system_key(target);
  std::unique_lock lock(mutex_);
  while (held_.count(key) > 0) {
    if (stop.load()) {
      return {};
    }
    released_.wait_for(lock, kStopLook);
  }
  if (stop.load()) {
    return {};
  }
  held_.insert(key);
  return Hold(this, key);
}

void TargetLocks::release(const QString& key) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(key);
  }
  released_.notify_all();
}

}  // namespace mediasplit
