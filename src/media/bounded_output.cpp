// Keeps the head and tail of a child's output and drops the middle once it overflows.
#include "media/bounded_output.h"

namespace mediasplit {

void BoundedOutput::append(QByteArrayView bytes) {
  total_ += bytes.size();
  if (head_.size() < part_bytes_) {
    const qsizetype take = std::min(part_bytes_ - head_.size(), bytes.size());
    head_ += bytes.first(take);
    bytes = bytes.sliced(take);
  }
  if (bytes.isEmpty()) {
    return;
  }
  if (bytes.size() >= part_bytes_) {
    tail_ = bytes.last(part_bytes_).toByteArray();
    return;
  }
  tail_ += bytes;
  if (tail_.size() > part_bytes_) {
    tail_.remove(0, tail_.size() - part_bytes_);
  }
}

QByteArray BoundedOutput::bytes() const {
  if (total_ <= 2 * qint64{part_bytes_} || total_ == head_.size() + tail_.size()) {
    return head_ + tail_;
  }
  return head_ + QByteArray("\n…\n") + tail_;
}

}  // namespace mediasplit
