// Plans one file: its folder, duration, pieces and their target names.
#include "plan/file_plan.h"

#include <set>

#include <QDir>
#include <QFileInfo>

#include "media/media_ops.h"
#include "media/path_names.h"
#include "media/time_values.h"
#include "plan/naming.h"
#include "plan/padding.h"
#include "plan/silence_method.h"
#include "plan/time_methods.h"

namespace mediasplit {

namespace {

// Source names as the targets use them: the file name as spelt, the base
// name without the last extension, and that extension in lower case.
struct SourceNames {
  QString file_name;
  QString base_name;
  QString file_ext;
};

SourceNames source_names(const QString& file_path) {
  SourceNames names;
  names.file_name = QFileInfo(file_path).fileName();
  const auto [base, extension] = split_path_extension(names.file_name);
  names.base_name = base;
  // mid(1) drops the dot, so "Talk.MP4" gives "mp4". A name without an extension stays empty here,
  // and the naming functions then add no dot either.
  names.file_ext = extension.mid(1).toLower();
  return names;
}

// A name that replaces an older run's piece, unless that would hit the
// source; then a free name, like the only-first copy takes.
QString reserve_replacing_target(TargetReservations& targets, const QString& wanted,
                                 const QString& source) {
  // reserve_replacing looks only at names already reserved, not at the disk, so it would hand out
  // the source's own path. reserve_unique treats an existing file or link as taken and moves on to
  // "__copy1", "__copy2" and so on.
  if (clashes_with_source(wanted, source)) {
    return targets.reserve_unique(wanted);
  }
  return targets.reserve_replacing(wanted);
}

std::vector<Segment> plan_segments(const SplitSettings& settings, const QString& file_path,
                                   double duration, const LogSink& log,
                                   const ChildControl& control) {
  if (settings.split_method == SplitMethod::SubtitleItems) {
    // The subtitle planner gets a callable sink even when the caller passed an empty one.
    const LogSink sink = log ? log : LogSink([](const QString&) {});
    TxtAlignmentOptions align;
    align.mode = settings.align;
    align.language = settings.language;
    return plan_subtitle_segments(file_path, duration, settings.segment_file, sink, control, align);
  }
  if (settings.split_method == SplitMethod::Silence) {
    return plan_silence_segments(file_path, settings, log, control);
  }
  return plan_time_segments(duration, settings.split_method, settings);
}

}  // namespace

bool clashes_with_source(const QString& target, const QString& source) {
  return QFileInfo(target).isSymLink() || is_same_file(target, source);
}

FilePlan plan_file(const SplitSettings& settings, const QString& file_path,
                   const QString& output_dir, double duration, TargetReservations& targets,
                   const LogSink& log, const ChildControl& control, int copy_index,
                   const QStringList& earlier_pieces) {
  const SourceNames names = source_names(file_path);
  const QDir folder(output_dir);
  FilePlan plan{output_dir, duration, {}, {}, earlier_pieces};
  // Held as file system keys because reserve_unique looks them up that way; a plain path could
  // miss its match where case is ignored. Only the subtitle branch below uses them.
  std::set<QString> replaceable;
  for (const QString& piece : earlier_pieces) {
    replaceable.insert(file_system_key(piece));
  }

  const bool only_first = settings.split_method == SplitMethod::FixedSeconds && settings.only_first;
  const QString named_after_source = folder.filePath(copy_file_name(names.file_name, copy_index));
  // A source shorter than the rule length becomes one piece over its whole duration, marked as a
  // copy, which is what is_copy() recognises. The tolerance lets a source that falls short by a
  // rounding error still go through normal planning.
  if (only_first && duration < only_first_rule_length(settings) - kTimeTolerance) {
    const QString target = reserve_replacing_target(targets, named_after_source, file_path);
    plan.pieces.push_back(PlannedPiece{0.0, duration, std::nullopt, target, true});
    return plan;
  }

  std::vector<Segment> segments = plan_segments(settings, file_path, duration, log, control);
  if (settings.split_method == SplitMethod::SubtitleItems) {
    // A silence value on the first segment marks lines aligned to speech. They are saved before
    // padding, which takes over the vector and may move the times.
    if (!segments.empty() && segments.front().boundary_silence_ms) {
      plan.aligned_lines = segments;
    }
    segments = pad_segments(std::move(segments), duration, settings.pad_ms);
  }
  plan.pieces.reserve(segments.size());
  int idx = 0;
  for (const Segment& segment : segments) {
    // Raised before use, so parts count from 1: the third segment of "talk.mp4" is
    // "talk_part3.mp4", or "talk_part3__copy1.mp4" with copy index 1.
    ++idx;
    QString target;
    if (settings.split_method == SplitMethod::SubtitleItems) {
      const QString name = label_file_name(segment.label.value_or(QString()), names.file_ext);
      // Labels can repeat, so the second "Hello" of a plan becomes "Hello__copy1". A file on disk
      // also blocks its name unless it is one of the earlier pieces.
      target = targets.reserve_unique(folder.filePath(name), replaceable);
    } else if (only_first) {
      target = reserve_replacing_target(targets, named_after_source, file_path);
    } else {
      const QString name = part_file_name(names.base_name, idx, copy_index, names.file_ext);
      target = reserve_replacing_target(targets, folder.filePath(name), file_path);
    }
    PlannedPiece piece{segment.start, segment.end, segment.label,
                       target,        false,       segment.boundary_silence_ms};
    // Set by name because other fields with defaults lie between it and the silence value in
    // PlannedPiece.
    piece.score = segment.score;
    plan.pieces.push_back(std::move(piece));
  }
  return plan;
}

double file_duration(const QString& file_path, std::optional<double> probed_duration,
                     const ChildControl& control) {
  // A probed duration of zero or less counts as unknown and leads to a new probe.
  if (probed_duration && *probed_duration > 0.0) {
    return *probed_duration;
  }
  return probe_duration_seconds(file_path, control);
}

// assign_copy_indices groups sources by this same folder, so both must keep resolving it alike or
// copy indices would no longer match the real name clashes.
QString resolve_output_dir(const SplitSettings& settings, const QString& file_path) {
  QString base = settings.output_dir.trimmed();
  if (base.isEmpty()) {
    base = QFileInfo(file_path).path();
  }
  return QDir(base).filePath(kOutputFolderName.toString());
}

FilePlan plan_single_file(const SplitSettings& settings, const QString& file_path,
                          std::optional<double> probed_duration, const LogSink& log,
                          const ChildControl& control, int copy_index,
                          const QStringList& earlier_pieces) {
  const QString output_dir = resolve_output_dir(settings, file_path);
  const double duration = file_duration(file_path, probed_duration, control);
  // Starts empty and ends with this call, so a preview reserves nothing for a run. Clashes with
  // other sources show only through copy_index.
  TargetReservations preview_targets;
  return plan_file(settings, file_path, output_dir, duration, preview_targets, log, control,
                   copy_index, earlier_pieces);
}

}  // namespace mediasplit
