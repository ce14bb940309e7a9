// What a run would make of one file: its folder, duration, pieces and names.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/media_ops.h"
#include "plan/split_settings.h"
#include "plan/subtitle_method.h"

namespace mediasplit {

class TargetReservations;

// One planned piece with the file it will be written to.
struct PlannedPiece {
  double start = 0.0;
  double end = 0.0;
  std::optional<QString> label;  // subtitle pieces only
  QString target;
  bool only_first_copy = false;  // the whole source copied unchanged, nothing cut
  std::optional<int> boundary_silence_ms = std::nullopt;  // lines aligned to speech only
  // A video piece whose copy would start too early: re-encoded at its
  // planned times, by itself, never in a group with the file's other pieces.
  bool reencode = false;
  // A copied video piece whose container hides what comes before its start.
  LeadIn lead_in = LeadIn::Shown;
  std::optional<LineScore> score = std::nullopt;  // lines of a plain text only
  // Where the input seeks, when not at `start`: the container's demuxer then
  // starts the cut at the keyframe that its choice assumes.
  std::optional<double> seek = std::nullopt;
};

// What splitting one file would do: its "split_output" folder, the duration
// used and the pieces in cutting order.
struct FilePlan {
  QString output_dir;
  double duration = 0.0;
  std::vector<PlannedPiece> pieces;
  // The lines of a plain text cue file as aligned to the speech, before any
  // padding; empty for every other plan.
  std::vector<Segment> aligned_lines;
  // The source's pieces of an earlier run, as its folder's manifest lists
  // them: this run may take their names, and removes those it doesn't make.
  QStringList earlier_pieces = {};

  bool is_copy() const { return pieces.size() == 1 && pieces.front().only_first_copy; }
};

// The file's "split_output" folder: inside the output folder text (trimmed),
// or beside the source when that text is blank.
QString resolve_output_dir(const SplitSettings& settings, const QString& file_path);

// Plans one file without cutting or creating anything (probing it when no
// duration is given). Targets are those a run starting now would write; the
// subtitle method posts its plan line through `log`. Throws UserError.
// `copy_index` as the run gives it (see WorkItem::copy_index);
// `earlier_pieces` see FilePlan.
FilePlan plan_single_file(const SplitSettings& settings, const QString& file_path,
                          std::optional<double> probed_duration, const LogSink& log = {},
                          const ChildControl& control = {}, int copy_index = 0,
                          const QStringList& earlier_pieces = {});

// The planning shared by the preview and the real split; `targets` hands
// out the names (the run's reservations, or a preview's own). A labelled
// piece whose name is one of `earlier_pieces` takes it over.
FilePlan plan_file(const SplitSettings& settings, const QString& file_path,
                   const QString& output_dir, double duration, TargetReservations& targets,
                   const LogSink& log, const ChildControl& control, int copy_index,
                   const QStringList& earlier_pieces = {});

// The probed duration when there is one, else a probe of the file now.
double file_duration(const QString& file_path, std::optional<double> probed_duration,
                     const ChildControl& control);

// A target that is the source itself under another spelling, or a link that
// would make FFmpeg write somewhere else, must never be written over.
bool clashes_with_source(const QString& target, const QString& source);

}  // namespace mediasplit
