// A bounded byte queue between one producing and one consuming thread.
#include "ui/sound_queue.h"

#include <algorithm>

namespace mediasplit {

// A capacity below one is raised to one: with no room at all, push would wait until close.
SoundQueue::SoundQueue(qsizetype capacity) : capacity_(std::max<qsizetype>(1, capacity)) {}

bool SoundQueue::push(QByteArrayView bytes) {
  std::unique_lock lock(mutex_);
  while (!bytes.isEmpty()) {
    room_.wait(lock, [this] { return closed_ || bytes_.size() < capacity_; });
    if (closed_) {
      return false;
    }
    // With a capacity of 10 and 7 bytes held, a push of 5 appends 3 now and keeps 2 for the next
    // round.
    const qsizetype fits = std::min(bytes.size(), capacity_ - bytes_.size());
    bytes_.append(bytes.first(fits));
    bytes = bytes.sliced(fits);
  }
  return !closed_;
}

void SoundQueue::finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
}

QByteArray SoundQueue::take(qsizetype max) {
  QByteArray out;
  {
    const std::lock_guard lock(mutex_);
    const qsizetype count = std::clamp<qsizetype>(max, 0, bytes_.size());
    out = bytes_.first(count);
    bytes_.remove(0, count);
  }
  // Notified after the lock is released, so the woken producer need not wait for it; one is
  // enough, as only one thread pushes.
  room_.notify_one();
  return out;
}

bool SoundQueue::drained() const {
  const std::lock_guard lock(mutex_);
  return finished_ && bytes_.isEmpty();
}

void SoundQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
}

}  // namespace mediasplit
