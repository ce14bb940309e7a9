// Advisory locks on output folders, so two processes never write into one at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <QString>

#include "engine/key_hold.h"

class QLockFile;

namespace mediasplit {

// Advisory locks on output folders, so that two processes never write into
// one folder at the same time. This process holds one lock per folder, shared
// by all its workers with a count; another process waits for it.
// Thread-safe; one per engine.
class FolderLocks {
 public:
  using Hold = KeyHold<FolderLocks>;

  FolderLocks();
  ~FolderLocks();

  // Holds `folder` (which exists) for writing. `on_wait` is called once when
  // another process holds it; `on_first_hold` runs when this process takes
  // the lock afresh, before anyone of it writes there. An empty Hold when
  // `stop` was set while waiting.
  Hold acquire(const QString& folder, const std::atomic<bool>& stop,
               const std::function<void()>& on_wait, const std::function<void()>& on_first_hold);

 private:
  struct Entry {
    std::unique_ptr<QLockFile> lock;
    int count = 0;
    bool taking = false;  // a worker of this process is waiting for the lock
  };
  friend class KeyHold<FolderLocks>;
  void release(const QString& key);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<QString, Entry> entries_;
};

}  // namespace mediasplit
