#include "ui/source_paths.h"

#include <QDir>
#include <QFileInfo>

namespace mediasplit {

namespace {

// The file system's own order: no sorting anywhere.
QFileInfoList list_entries(const QString& dir) {
  return QDir(dir).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
}

QString join(const QString& dir, const QString& name) {
  if (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) {
    return dir + name;
  }
  return dir + QLatin1Char('/') + name;
}

// A regular file (a link to one counts) with a media extension. The name is
// tested first: it costs no file system call.
void take_if_media(const QString& path, const QFileInfo& info, QStringList& out) {
  if (_is_media(path) && info.isFile()) {
    out.append(normalize_source_path(path));
  }
}

// Top-down and depth first: the folder's own entries, then each subfolder in
// listing order, walked completely before the next. Links to folders are
// listed but not entered, so a link cycle cannot trap the walk.
void walk(const QString& dir, bool recursive, QStringList& out) {
  const QFileInfoList entries = list_entries(dir);
  QStringList subdirs;
  for (const QFileInfo& entry : entries) {
    const QString path = join(dir, entry.fileName());
    if (recursive && entry.isDir() && !entry.isSymLink()) {
      subdirs.append(path);
    } else {
      take_if_media(path, entry, out);
    }
  }
  for (const QString& subdir : subdirs) {
    walk(subdir, recursive, out);
  }
}

QStringList without_repeats(const QStringList& paths) {
  QStringList unique;
  unique.reserve(paths.size());
  QSet<QString> seen;
  seen.reserve(paths.size());
  for (const QString& path : paths) {
    if (!seen.contains(path)) {
      seen.insert(path);
      unique.append(path);
    }
  }
  return unique;
}

}  // namespace

QStringList _expand_dirs(const QStringList& dirs, bool recursive) {
  QStringList found;
  for (const QString& dir : dirs) {
    if (QFileInfo(dir).isDir()) {
      walk(dir, recursive, found);
    }
  }
  return without_repeats(found);
}

QStringList _expand_to_files(const QStringList& paths, bool recursive) {
  QStringList found;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isFile()) {
      take_if_media(path, info, found);
    } else if (info.isDir()) {
      found.append(_expand_dirs({path}, recursive));
    }
  }
  return without_repeats(found);
}

QStringList _expand_mixed(const QStringList& paths, bool recursive) {
  return _expand_to_files(paths, recursive);
}

}  // namespace mediasplit
