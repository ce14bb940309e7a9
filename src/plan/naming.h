// The names of pieces and copies, safe file names, and file-system keys for paths.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include <QString>

#include "media/file_name_length.h"
#include "media/same_file.h"

namespace mediasplit {

// A file name that is never empty: white space (media/white_space.h)
// folded, characters that no file system takes, control characters and
// bidirectional overrides replaced by "_", at most `max_len` code points and
// `max_bytes` bytes of UTF-8, cut on a code-point boundary.
QString sanitize_filename(const QString& name, int max_len = 80,
                          qsizetype max_bytes = kMaxFileNameBytes);

// Windows' reserved device names (CON, NUL, COM1 …) get "_" appended there.
QString sanitize_filename_for_windows(const QString& name, int max_len = 80,
                                      qsizetype max_bytes = kMaxFileNameBytes);

// The file name of piece `idx` of a time method: base_name + "_part" + idx,
// then "__copy" + copy_index when copy_index > 0 (a later source of the run
// whose pieces would take the same names), then "." + file_ext. Every name
// here stays within kMaxFileNameBytes: the base or label is cut, the suffixes
// and the extension are kept.
QString part_file_name(const QString& base_name, int idx, int copy_index, const QString& file_ext);

// The "__copy" + n suffix that tells apart names that would be equal.
QString copy_suffix(long long n);

// The name of the copy that the only-first rule makes of the k-th same-named
// source of a run: `file_name` itself, then "a__copy1.mp3", "a__copy2.mp3" …,
// within kMaxFileNameBytes like every other name.
QString copy_file_name(const QString& file_name, int copy_index);

// The file name of a labelled (subtitle) piece: the sanitised label + "." + file_ext.
QString label_file_name(const QString& label, const QString& file_ext);

// `wanted` unless `taken` says so, else the first of base + "__copy" + N +
// extension (N from 1) that is not taken.
QString first_free_path(const QString& wanted, const std::function<bool(const QString&)>& taken);

// `dst_path` when nothing exists there, else base + "__copy" + N + extension.
QString _unique_copy_path(const QString& dst_path);

// (base, extension) of a path: the extension starts at the file name's last
// dot and keeps it; dots at the very start of the file name do not count.
std::pair<QString, QString> split_path_extension(const QString& path);

// A path as the file system compares it: absolute, cleaned, and case-folded
// where names ignore case (Windows, macOS).
QString file_system_key(const QString& path);

// The targets handed out within one run, so that two workers never receive
// the same free name and one source never replaces another source's pieces
// of the same run. Thread-safe.
class TargetReservations {
 public:
  // A free path (nothing on disk, not reserved), reserved for the caller.
  // Files whose file_system_key is in `replaceable` (the source's own pieces
  // of an earlier run) count as free unless this run reserved them.
  QString reserve_unique(const QString& wanted, const std::set<QString>& replaceable = {});
  // `wanted` itself unless another source of this run reserved it (then a
  // unique name); an older run's file at that path is replaced.
  QString reserve_replacing(const QString& wanted);
  // Marks a source of the run: no target of the run may replace it (a
  // "_part" name of one source can be another source's path).
  void protect(const QString& source);
  // Whether a target or a source of this run is at `path`.
  bool is_reserved(const QString& path);

 private:
  QString reserve_free_locked(const QString& wanted, const std::set<QString>& replaceable = {});

  std::mutex mutex_;
  std::set<QString> reserved_;
};

}  // namespace mediasplit
