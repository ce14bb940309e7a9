#pragma once

#include "media/keyframes.h"
#include "media/media_ops.h"
#include "split/folder_locks.h"
#include "split/split_settings.h"
#include "split/subtitle_method.h"

#include <QString>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace mediasplit {

class ChildRegistry;
class FolderLocks;
class ResultQueue;
class TargetLocks;
struct RunState;

struct FileOutcome {
  // Stopped: the run's stop left the file before its plan was done.
  enum class Action { Processed, Copied, Stopped };
  QString output_dir;  // the file's "split_output" folder
  Action action = Action::Processed;
  int pieces_done = 0;
  int pieces_planned = 0;  // the plan's size, or the estimate when no plan was made
};

// How far a file got, readable also after it failed.
struct SplitTally {
  int pieces_done = 0;
  int pieces_planned = 0;
};

// What one worker needs of its run while it splits a file.
struct SplitContext {
  RunState& run;
  ResultQueue& result_queue;
  ChildRegistry* children = nullptr;
  // Shared by every run of the engine; null: nothing else writes here.
  TargetLocks* target_locks = nullptr;
  FolderLocks* folder_locks = nullptr;
  int estimated_pieces = 1;  // the file's estimate, for a stop before its plan
  int copy_index = 0;        // see WorkItem::copy_index
  SplitTally* tally = nullptr;
};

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

  bool is_copy() const { return pieces.size() == 1 && pieces.front().only_first_copy; }
};

// The file's "split_output" folder: inside the output folder text (trimmed),
// or beside the source when that text is blank.
QString resolve_output_dir(const SplitSettings& settings, const QString& file_path);

// Plans one file without cutting or creating anything (probing it when no
// duration is given). Targets are those a run starting now would write; the
// subtitle method posts its plan line through `log`. Throws UserError.
// `copy_index` as the run gives it (see WorkItem::copy_index).
FilePlan plan_single_file(const SplitSettings& settings, const QString& file_path,
                          std::optional<double> probed_duration, const LogSink& log = {},
                          const ChildControl& control = {}, int copy_index = 0);

// Splits one medium with the settings taken when the file started.
// Throws UserError; pieces cut before a failure stay. A stop of the run ends
// the file after the piece in progress (or ends its preparation) and gives
// the action Stopped.
// `probed_keyframes`: the video's keyframes when the probe read them too.
FileOutcome process_single_file(const SplitContext& context, const SplitSettings& settings,
                                const QString& file_path, std::optional<double> probed_duration,
                                const KeyframeListing* probed_keyframes = nullptr);

// A file planned for its run and ready to write: the plan (re-encoded pieces
// marked) and the hold on its output folder.
struct PreparedFile {
  QString file_path;
  FilePlan plan;
  FolderLocks::Hold folder_hold;
  // A video source's keyframe times, when they were listed.
  std::optional<std::vector<double>> keyframes;
};

// process_single_file in its steps, for a caller that cuts the pieces of
// several files in one child.
//
// Plans the file for the run: the plan and its lines, the folder created and
// held. The Stopped outcome when a stop ended the preparation. Throws UserError.
std::variant<PreparedFile, FileOutcome> prepare_file(
    const SplitContext& context, const SplitSettings& settings, const QString& file_path,
    std::optional<double> probed_duration,
    const KeyframeListing* probed_keyframes = nullptr);
// Copies the source or cuts its pieces, reporting each, as process_single_file does.
FileOutcome write_prepared_file(const SplitContext& context, const SplitSettings& settings,
                                const PreparedFile& prepared);
// Reports the file's pieces once another child wrote them: `targets` and
// `results` in plan order, as cutting them here would have reported them.
FileOutcome report_written_pieces(const SplitContext& context, const SplitSettings& settings,
                                  const PreparedFile& prepared, std::span<const QString> targets,
                                  std::span<const CutResult> results);
// The target to write for a planned one, chosen again right before the cut:
// a link or the source put there since planning gets a free name instead.
QString final_target(RunState& run, const QString& planned_target, const QString& source);

}  // namespace mediasplit
