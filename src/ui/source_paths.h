#pragma once

#include "media/platform_style.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace mediasplit {

// The 29 media extensions (audio first, then video), lower case with the dot.
QStringList _media_exts();
bool _is_media(const QString& path);

// Purely textual normalisation of a gathered path.
QString normalize_source_path(const QString& path,
                              PlatformStyle style = native_platform_style());

// Media files in folders / among picked or dropped paths, in listing order,
// normalised, without repeats. `recursive` walks subfolders top-down.
QStringList _expand_dirs(const QStringList& dirs, bool recursive);
QStringList _expand_to_files(const QStringList& paths, bool recursive);
QStringList _expand_mixed(const QStringList& paths, bool recursive);

// A drop payload in list form ("{a b.mp3} c.mp4") to its paths.
QStringList _parse_dnd_paths(const QString& event_data);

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
