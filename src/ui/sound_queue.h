// The bounded hand-over of decoded sound from the decoding thread to the player.
#pragma once

#include <condition_variable>
#include <mutex>

#include <QByteArray>
#include <QByteArrayView>

namespace mediasplit {

// Bytes of sound on their way from a decoding thread to the window thread.
// The decoder waits while the queue is full, so that a long piece never
// sits whole in memory; the player takes what is there and never waits.
class SoundQueue {
 public:
  explicit SoundQueue(qsizetype capacity);

  // Decoding thread: appends all of `bytes`, waiting for room as the player
  // takes them. False once the queue is closed (what was not appended is dropped).
  bool push(QByteArrayView bytes);
  // Decoding thread: nothing more will come.
  void finish();

  // Window thread: up to `max` bytes, in order; empty when none are there yet.
  QByteArray take(qsizetype max);
  // Finished, and everything taken.
  bool drained() const;
  // Ends the hand-over: a waiting push returns false, and so does every later one.
  void close();

 private:
  const qsizetype capacity_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  QByteArray bytes_;
  bool finished_ = false;
  bool closed_ = false;
};

}  // namespace mediasplit
