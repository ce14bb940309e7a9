// Finds the source's pieces of an earlier run in its folder's manifest, and those a re-run drops.
#include "outputs/earlier_pieces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "plan/file_plan.h"
#include "plan/naming.h"

namespace mediasplit {

bool names_file_in_folder(const QString& file_name) {
  return !file_name.isEmpty() && !file_name.contains(QLatin1Char('/')) &&
         !file_name.contains(QLatin1Char('\\')) && file_name != QLatin1String(".") &&
         file_name != QLatin1String("..") && !QDir::isAbsolutePath(file_name);
}

QStringList earlier_piece_names(const std::vector<ManifestRow>& rows, const QString& source) {
  const QString source_key = file_system_key(source);
  QStringList names;
  for (const ManifestRow& row : rows) {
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
    if (!kept.contains(file_system_key(piece)) && !in_use(piece)) {
      gone << piece;
    }
  }
  return gone;
}

QStringList earlier_pieces(const QString& folder, const QString& source) {
  const QDir dir(folder);
  const QString manifest_path = dir.filePath(QString::fromUtf16(kManifestFileName));
  QFile file(manifest_path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(file.readAll());
  if (decoder.hasError()) {
    return {};
  }
  QStringList paths;
  for (const QString& name : earlier_piece_names(manifest_rows_from_text(text), source)) {
    const QString path = dir.filePath(name);
    const QFileInfo info(path);
    // The manifest itself, its lock and its backups are never a piece.
    const bool manifest_file = file_system_key(path).startsWith(file_system_key(manifest_path));
    if (info.isFile() && !info.isSymLink() && !manifest_file && !is_same_file(path, source)) {
      paths << path;
    }
  }
  return paths;
}

QStringList earlier_pieces_for(const SplitSettings& settings, const QString& source) {
  if (!settings.write_manifest) {
    return {};
  }
  return earlier_pieces(resolve_output_dir(settings, source), source);
}

}  // namespace mediasplit
