#include "cli/cli_sources.h"

#include "ui/source_paths.h"

#include <QDir>
#include <QSet>

namespace mediasplit {

namespace {

QString anchored(const QString& path, const QString& current_dir) {
  return normalize_source_path(QDir(current_dir).absoluteFilePath(path));
}

}  // namespace

std::vector<CliSource> gather_cli_sources(const QStringList& paths, bool recursive,
                                          const QString& current_dir) {
  std::vector<CliSource> sources;
  QSet<QString> seen;
  for (const QString& listed : _expand_to_files(paths, recursive)) {
    QString path = anchored(listed, current_dir);
    // "a.mp3" and "/here/a.mp3" are one file: keep its first mention only.
    if (!seen.contains(path)) {
      seen.insert(path);
      sources.push_back(CliSource{listed, std::move(path)});
    }
  }
  return sources;
}

SplitSettings anchor_settings_paths(SplitSettings settings, const QString& current_dir) {
  if (!settings.output_dir.trimmed().isEmpty()) {
    settings.output_dir = anchored(settings.output_dir.trimmed(), current_dir);
  }
  if (!settings.segment_file.trimmed().isEmpty()) {
    settings.segment_file = anchored(settings.segment_file, current_dir);
  }
  return settings;
}

}  // namespace mediasplit
