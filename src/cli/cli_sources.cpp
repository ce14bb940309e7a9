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
  for (const QString& given : paths) {
    // Expanded from its anchored form, listed in the form it was given:
    // "album" lists "album/b.wav", "." lists "b.wav".
    const QString root = anchored(given, current_dir);
    for (const QString& path : _expand_to_files({root}, recursive)) {
      // "a.mp3", "./a.mp3" and "/here/a.mp3" are one file: kept at its first mention.
      if (seen.contains(path)) {
        continue;
      }
      seen.insert(path);
      QString listed = path;
      if (path == root) {
        listed = normalize_source_path(given);
      } else if (path.startsWith(root)) {
        listed = normalize_source_path(given + QLatin1Char('/') + path.mid(root.size()));
      }
      sources.push_back(CliSource{listed, path});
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
