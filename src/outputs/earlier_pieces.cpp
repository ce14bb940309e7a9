// Finds the source's pieces of an earlier run in its folder's manifest, and those a re-run drops.
#include "outputs/earlier_pieces.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "plan/file_plan.h"
#include "plan/naming.h"

namespace mediasplit {

// Both separators are refused on every platform, so a name such as "a\b.mp3" is passed over even
// where the backslash is an ordinary character.
bool names_file_in_folder(const QString& file_name) {
  return !file_name.isEmpty() && !file_name.contains(QLatin1Char('/')) &&
         !file_name.contains(QLatin1Char('\\')) && file_name != QLatin1String(".") &&
         file_name != QLatin1String("..") && !QDir::isAbsolutePath(file_name);
}

QStringList earlier_piece_names(const std::vector<ManifestRow>& rows, const QString& source) {
  const QString source_key = file_system_key(source);
  QStringList names;
  for (const ManifestRow& row : rows) {
    // Plain equality is tried first, then the file system's key. A row with an empty source is
    // kept away from the key comparison, so it can't match a real path by way of its key.
    const bool same_source = row.source == source ||
                             (!row.source.isEmpty() && file_system_key(row.source) == source_key);
    if (same_source && names_file_in_folder(row.file_name) && !names.contains(row.file_name)) {
      names << row.file_name;
    }
  }
  return names;
}

QStringList pieces_to_remove(const QStringList& earlier, const QStringList& targets,
                             const std::function<bool(const QString&)>& in_use) {
  QSet<QString> kept;
  for (const QString& target : targets) {
    kept.insert(file_system_key(target));
  }
  QStringList gone;
  for (const QString& piece : earlier) {
    // `in_use` is asked only about pieces that are not among the targets.
    if (!kept.contains(file_system_key(piece)) && !in_use(piece)) {
      gone << piece;
    }
  }
  return gone;
}

int replace_earlier_pieces(const QStringList& earlier, const QStringList& targets,
                           const std::function<bool(const QString&)>& in_use) {
  QSet<QString> made;
  for (const QString& target : targets) {
    made.insert(file_system_key(target));
  }
  // Counted before anything is removed. A piece counted here has its key among the targets, so
  // pieces_to_remove leaves it out and the two counts can't overlap. With earlier a, b, c, targets
  // a, d and c in use, a is written again and b removed: the result is 2, if b could be deleted.
  const auto written_again =
      std::count_if(earlier.begin(), earlier.end(),
                    [&](const QString& piece) { return made.contains(file_system_key(piece)); });
  const QStringList gone = pieces_to_remove(earlier, targets, in_use);
  // The predicate does the deleting: QFile::remove runs once for each piece and returns false for
  // one that is gone or can't be deleted, which then isn't counted.
  const auto removed = std::count_if(gone.begin(), gone.end(),
                                     [](const QString& piece) { return QFile::remove(piece); });
  return static_cast<int>(written_again + removed);
}

QStringList earlier_pieces(const QString& folder, const QString& source) {
  const QDir dir(folder);
  const QString manifest_path = dir.filePath(QString::fromUtf16(kManifestFileName));
  QFile file(manifest_path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const std::optional<ManifestTable> table = manifest_table_from_bytes(file.readAll());
  // A file that doesn't read as a manifest names no pieces, so nothing in the folder is taken for
  // an earlier run's output.
  if (!table) {
    return {};
  }
  QStringList paths;
  for (const QString& name : earlier_piece_names(table->rows, source)) {
    const QString path = dir.filePath(name);
    const QFileInfo info(path);
    // The manifest itself, its lock and its backups are never a piece.
    const bool manifest_file = file_system_key(path).startsWith(file_system_key(manifest_path));
    // isFile() follows links, so a link to a regular file would pass without the separate
    // isSymLink() test. The prefix test above covers whatever is appended to the manifest's name,
    // ".lock" and ".bak.2" alike.
    if (info.isFile() && !info.isSymLink() && !manifest_file && !is_same_file(path, source)) {
      paths << path;
    }
  }
  return paths;
}

QStringList earlier_pieces_for(const SplitSettings& settings, const QString& source) {
  // Without the manifest setting, a manifest already lying in the folder isn't even opened.
  if (!settings.write_manifest) {
    return {};
  }
  return earlier_pieces(resolve_output_dir(settings, source), source);
}

}  // namespace mediasplit
