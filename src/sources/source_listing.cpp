// Walks folders for media, skipping our own "split_output" folders and undecodable names.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "media/path_names.h"
#include "sources/source_paths.h"

namespace mediasplit {

namespace {

QString join(const QString& dir, const QString& name) {
  if (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) {
    return dir + name;
  }
  return dir + QLatin1Char('/') + name;
}

// One entry of a folder listing, with the type the listing itself reports,
// so that a walk over many files does not stat every one of them again.
struct ListedEntry {
  QString name;
  bool is_dir = false;   // a folder, not a link to one
  bool is_file = false;  // a regular file, or a link to one
};

// The entries of a folder, in the file system's own order (no sorting
// anywhere). A name that is not valid UTF-8 cannot become a path that
// reopens the file; it is reported instead of being listed.
std::vector<ListedEntry> list_entries(const QString& dir, QStringList* notes) {
  std::vector<ListedEntry> listed;
#ifdef Q_OS_WIN
  Q_UNUSED(notes);
  const QFileInfoList entries = QDir(dir).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    listed.push_back({entry.fileName(), entry.isDir() && !entry.isSymLink(), entry.isFile()});
  }
#else
  std::error_code error;
  std::filesystem::directory_iterator it(QFile::encodeName(dir).toStdString(), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string raw = it->path().filename().native();
    const QByteArray bytes(raw.data(), static_cast<qsizetype>(raw.size()));
    QString name;
    bool valid = true;
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) {
      name = QString::fromLatin1(bytes);  // plain ASCII, the common case: nothing to check
    } else {
      QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      name = strict.decode(bytes);
      valid = !strict.hasError();
    }
    if (!valid) {
      if (notes != nullptr) {
        *notes << QCoreApplication::translate("Sources", "[跳过无效文件名] ") +
                      join(dir, escaped_file_name(bytes));
      }
      continue;
    }
    // The listing's own type needs no further system call; only a link is
    // followed to learn what it points to.
    std::error_code type_error;
    const std::filesystem::file_status own = it->symlink_status(type_error);
    ListedEntry entry{name, false, false};
    if (std::filesystem::is_symlink(own)) {
      entry.is_file = std::filesystem::is_regular_file(it->status(type_error));
    } else {
      entry.is_dir = std::filesystem::is_directory(own);
      entry.is_file = std::filesystem::is_regular_file(own);
    }
    listed.push_back(std::move(entry));
  }
#endif
  return listed;
}

// A picked or dropped regular file (a link to one counts) with a media
// extension. The name is tested first: it costs no file system call.
void take_if_media(const QString& path, const QFileInfo& info, QStringList& out) {
  if (_is_media(path) && info.isFile()) {
    out.append(normalize_source_path(path));
  }
}

// Top-down and depth first: the folder's own entries, then each subfolder in
// listing order, walked completely before the next. Links to folders are
// listed but not entered, so a link cycle cannot trap the walk. With notes,
// output folders are passed over and reported.
void walk(const QString& dir, bool recursive, QStringList& out, QStringList* notes) {
  QStringList subdirs;
  for (const ListedEntry& entry : list_entries(dir, notes)) {
    const QString path = join(dir, entry.name);
    if (recursive && entry.is_dir) {
      if (notes != nullptr && entry.name == kOutputFolderName) {
        *notes << QCoreApplication::translate("Sources", "[跳过输出目录] ") + path;
      } else {
        subdirs.append(path);
      }
    } else if (entry.is_file && _is_media(path)) {
      out.append(normalize_source_path(path));
    }
  }
  for (const QString& subdir : subdirs) {
    walk(subdir, recursive, out, notes);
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

QStringList expand_dirs(const QStringList& dirs, bool recursive, QStringList* notes) {
  QStringList found;
  for (const QString& dir : dirs) {
    if (QFileInfo(dir).isDir()) {
      walk(dir, recursive, found, notes);
    }
  }
  return without_repeats(found);
}

QStringList expand_to_files(const QStringList& paths, bool recursive, QStringList* notes) {
  QStringList found;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isFile()) {
      take_if_media(path, info, found);
    } else if (info.isDir()) {
      found.append(expand_dirs({path}, recursive, notes));
    }
  }
  return without_repeats(found);
}

}  // namespace

QStringList _expand_dirs(const QStringList& dirs, bool recursive) {
  return expand_dirs(dirs, recursive, nullptr);
}

QStringList _expand_to_files(const QStringList& paths, bool recursive) {
  return expand_to_files(paths, recursive, nullptr);
}

GatheredSources gather_sources(const QStringList& paths, bool recursive) {
  GatheredSources gathered;
  gathered.files = expand_to_files(paths, recursive, &gathered.notes);
  return gathered;
}

GatheredSources gather_source_dirs(const QStringList& dirs, bool recursive) {
  GatheredSources gathered;
  gathered.files = expand_dirs(dirs, recursive, &gathered.notes);
  return gathered;
}

QString escaped_file_name(const QByteArray& name) {
  QString text;
  qsizetype at = 0;
  while (at < name.size()) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0x20 && lead != 0x7F && at + length <= name.size()) {
      QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString character = strict.decode(QByteArrayView(name).sliced(at, length));
      if (!strict.hasError() && !character.isEmpty()) {
        text += character;
        at += length;
        continue;
      }
    }
    text +=
        QStringLiteral("\\x") + QStringLiteral("%1").arg(lead, 2, 16, QLatin1Char('0')).toUpper();
    ++at;
  }
  return text;
}

}  // namespace mediasplit
