// A child's output kept within a bound: first and last bytes, so flooding can't exhaust memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace mediasplit {

// Collects a child's output up to a bound: the first `part_bytes` and the
// last `part_bytes`, with a marker line between them once something in the
// middle was dropped. A child that floods its output cannot exhaust memory,
// and both the start and the end of what it said (where the reasons stand)
// are kept.
class BoundedOutput {
 public:
  static constexpr qsizetype kDefaultPartBytes = 64 * 1024;

  explicit BoundedOutput(qsizetype part_bytes = kDefaultPartBytes) : part_bytes_(part_bytes) {}

  void append(QByteArrayView bytes);
  QByteArray bytes() const;
  qint64 total_bytes() const { return total_; }

 private:
  qsizetype part_bytes_;
  QByteArray head_;
  QByteArray tail_;
  qint64 total_ = 0;
};

}  // namespace mediasplit
