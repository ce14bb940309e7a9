#pragma once

#include <QString>
#include <mutex>
#include <set>

namespace mediasplit {

// A file name that is never empty: white space folded, characters that no
// file system takes replaced by "_", at most `max_len` code points.
QString sanitize_filename(const QString& name, int max_len = 80);

// Windows' reserved device names (CON, NUL, COM1 …) get "_" appended there.
QString sanitize_filename_for_windows(const QString& name, int max_len = 80);

// `dst_path` when nothing exists there, else base + "__copy" + N + extension.
QString _unique_copy_path(const QString& dst_path);

// The targets handed out within one run, so that two workers never receive
// the same free name and one source never replaces another source's pieces
// of the same run. Thread-safe.
class TargetReservations {
 public:
  // A free path (nothing on disk, not reserved), reserved for the caller.
  QString reserve_unique(const QString& wanted);
  // `wanted` itself unless another source of this run reserved it (then a
  // unique name); an older run's file at that path is replaced.
  QString reserve_replacing(const QString& wanted);

 private:
  std::mutex mutex_;
  std::set<QString> reserved_;
};

}  // namespace mediasplit
