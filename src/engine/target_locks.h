// The targets being written right now, so two runs never write one file at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include <QString>

#include "engine/key_hold.h"

namespace mediasplit {

// The targets that cuts of any run are writing right now. A cut writes its
// target only while it holds it, so two runs (a stopped one still finishing
// its piece and a new one) never write one file at the same time.
// Thread-safe; one per engine.
class TargetLocks {
 public:
  using Hold = KeyHold<TargetLocks>;

  // Waits until no other cut holds `target`, then holds it. An empty Hold
  // when `stop` was set before that.
  Hold acquire(const QString& target, const std::atomic<bool>& stop);

 private:
  friend class KeyHold<TargetLocks>;
  void release(const QString& key);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<QString> held_;
};

}  // namespace mediasplit
