// Expands the command line's paths into media, anchored and deduplicated, reporting bad ones.
#include "cli/cli_sources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "sources/source_paths.h"
#include "plan/subtitle_method.h"
#include "cli/path_bytes.h"

namespace mediasplit {

namespace {

QString anchored(const QString& path, const QString& current_dir) {
  return normalize_source_path(QDir(current_dir).absoluteFilePath(path));
}

QString shown(const QString& path) { return undecodable_path_display(path).value_or(path); }

void report(const SourceProblemSink& sink, const QString& problem) {
  if (sink) {
    sink(problem);
  }
}

}  // namespace

std::vector<CliSource> gather_cli_sources(const QStringList& paths, bool recursive,
                                          const QString& current_dir,
                                          const SourceProblemSink& report_problem,
                                          const SourceProblemSink& report_note) {
  std::vector<CliSource> sources;
  QSet<QString> seen;
  for (const QString& given : paths) {
    if (const auto escaped = undecodable_path_display(given)) {
      report(report_problem, *escaped + QStringLiteral(": name is not valid UTF-8"));
      continue;
    }
    // Expanded from its anchored form, listed in the form it was given:
    // "album" lists "album/b.wav", "." lists "b.wav".
    const QString root = anchored(given, current_dir);
    const QFileInfo root_info(root);
    if (!root_info.exists()) {
      report(report_problem, given + QStringLiteral(": no such file or folder"));
      continue;
    }
    if (!root_info.isFile() && !root_info.isDir()) {
      // A FIFO or a device: reading it could block or never end.
      report(report_problem, given + QStringLiteral(": not a regular file or folder"));
      continue;
    }
    const QDir root_dir(root);
    const GatheredSources gathered = gather_sources({root}, recursive);
    for (const QString& note : gathered.notes) {
      report(report_note, note);
    }
    for (const QString& path : gathered.files) {
      // "a.mp3", "./a.mp3" and "/here/a.mp3" are one file: kept at its first mention.
      if (seen.contains(path)) {
        continue;
      }
      seen.insert(path);
      QString listed = path;
      QString relative = QFileInfo(path).fileName();
      if (path == root) {
        listed = normalize_source_path(given);
      } else if (path.startsWith(root)) {
        listed = normalize_source_path(given + QLatin1Char('/') + path.mid(root.size()));
        relative = QDir::fromNativeSeparators(root_dir.relativeFilePath(path));
      }
      sources.push_back(CliSource{listed, path, relative});
    }
  }
  return sources;
}

QStringList with_standard_input_paths(const QStringList& paths,
                                      const std::function<QByteArray()>& read_input) {
  QStringList expanded;
  std::optional<QList<QByteArray>> listed;
  for (const QString& path : paths) {
    if (path != QLatin1String("-")) {
      expanded.append(path);
      continue;
    }
    if (listed) {
      continue;  // standard input is read once; a second "-" finds it at its end
    }
    listed = path_lines(read_input());
    for (const QByteArray& line : *listed) {
      expanded.append(decode_path_bytes(line));
    }
  }
  return expanded;
}

std::vector<CliSource> select_shard(const std::vector<CliSource>& sources, Shard shard) {
  std::vector<CliSource> kept;
  for (const CliSource& source : sources) {
    if (shard_of(source.relative, shard.count) == shard.index) {
      kept.push_back(source);
    }
  }
  return kept;
}

SplitSettings anchor_settings_paths(SplitSettings settings, const QString& current_dir) {
  if (!settings.output_dir.trimmed().isEmpty()) {
    settings.output_dir = anchored(settings.output_dir.trimmed(), current_dir);
  }
  // Cleaned before anchoring: ` "a.srt" ` anchored first would name nothing.
  const QString cue_file = _clean_segment_file_field(settings.segment_file);
  settings.segment_file = cue_file.isEmpty() ? QString() : anchored(cue_file, current_dir);
  return settings;
}

std::optional<QString> cue_file_problem(const QString& cue_file) {
  if (cue_file.isEmpty()) {
    return std::nullopt;
  }
  const QString name = QStringLiteral("--cue-file '%1': ").arg(shown(cue_file));
  const QFileInfo info(cue_file);
  if (!info.exists()) {
    return name + QStringLiteral("no such file");
  }
  if (info.isDir()) {
    return name + QStringLiteral("is a folder, not a cue file");
  }
  if (!info.isFile()) {
    // A FIFO or a device: reading it could block or never end.
    return name + QStringLiteral("is not a regular file");
  }
  QFile file(cue_file);
  if (!file.open(QIODevice::ReadOnly)) {
    return name + QStringLiteral("cannot be read (%1)").arg(file.errorString());
  }
  return std::nullopt;
}

}  // namespace mediasplit
