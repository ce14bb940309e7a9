// Gathering media from picked, dropped or named paths, and the source list that holds them.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "media/platform_style.h"

namespace mediasplit {

// The 29 media extensions (audio first, then video), lower case with the dot.
QStringList _media_exts();
bool _is_media(const QString& path);

// Purely textual normalisation of a gathered path.
QString normalize_source_path(const QString& path, PlatformStyle style = native_platform_style());

// Media files in folders / among picked or dropped paths, in listing order,
// normalised, without repeats. `recursive` walks subfolders top-down.
QStringList _expand_dirs(const QStringList& dirs, bool recursive);
QStringList _expand_to_files(const QStringList& paths, bool recursive);

// Media files gathered from picked, dropped or named paths, and the log lines
// about what the gathering passed over.
struct GatheredSources {
  QStringList files;  // as _expand_to_files lists them
  QStringList notes;  // "[跳过输出目录] <path>", "[跳过无效文件名] <path>"
};

// As _expand_to_files / _expand_dirs, but a recursive walk does not enter
// folders named "split_output" (this program's own output: a second run
// would split its pieces again), and names in a folder that are not valid
// UTF-8, which no path can carry, are reported with their bytes escaped.
GatheredSources gather_sources(const QStringList& paths, bool recursive);
GatheredSources gather_source_dirs(const QStringList& dirs, bool recursive);

// A file name's bytes as text: valid UTF-8 as it stands, every other byte and
// every control character as "\xHH".
QString escaped_file_name(const QByteArray& name);

// The ordered source list without repeats; appending n paths costs O(n).
class SourceItems {
 public:
  // Appends the paths not yet present; false when `files` was empty.
  bool _append_source(const QStringList& files);
  void _set_source(const QStringList& files);
  void clear();
  const QStringList& items() const { return items_; }

 private:
  QStringList items_;
  QSet<QString> present_;
};

}  // namespace mediasplit
