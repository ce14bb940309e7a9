// Splits one medium for a run: prepare (plan, folder, hold), write, report.
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <QString>

#include "media/keyframes.h"
#include "media/media_ops.h"
#include "plan/file_plan.h"
#include "plan/split_settings.h"
#include "engine/folder_locks.h"
#include "engine/piece_cutting.h"

namespace mediasplit {

class ChildRegistry;
class CutWorker;
class FolderLocks;
class ProbeHelper;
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
  // The cutting thread's worker, in the child of `piece_looks`: it copies
  // with Cutter::Worker, and with either cutter copies again the sound an
  // ffmpeg copy can't hold to its contract; null: none is installed.
  CutWorker* cut_worker = nullptr;
  // The cutting thread's helper that reads written pieces back; null: each
  // look starts a child of its own.
  ProbeHelper* piece_looks = nullptr;
};

// Splits one medium with the settings taken when the file started.
// Throws UserError; pieces cut before a failure stay. A stop of the run ends
// the file after the piece in progress (or ends its preparation) and gives
// the action Stopped.
// `probed_keyframes`: the video's keyframes when the probe read them too.
FileOutcome process_single_file(const SplitContext& context, const SplitSettings& settings,
                                const QString& file_path, std::optional<double> probed_duration,
                                const KeyframeListing* probed_keyframes = nullptr);

// A piece not written because what was cut held too little that decodes.
struct UndecodablePiece {
  double start = 0.0;  // planned
  QString name;        // of its target
  double end = 0.0;    // planned
};

// Whether the pieces in `undecodable` (in plan order) are every piece from
// the first of them on (a remainder too short to hold a frame aside): the
// source's data ends before its header says.
bool undecodable_tail(std::span<const UndecodablePiece> undecodable,
                      std::span<const PlannedPiece> pieces);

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
    std::optional<double> probed_duration, const KeyframeListing* probed_keyframes = nullptr);
// Copies the source or cuts its pieces, reporting each, as process_single_file does.
// `earlier`: one per piece when another child cut them (see PieceCutting::earlier).
FileOutcome write_prepared_file(const SplitContext& context, const SplitSettings& settings,
                                const PreparedFile& prepared,
                                std::span<const EarlierCut> earlier = {});
// Reports the file's pieces once another child wrote them: `targets`,
// `results` and their real times (`real`, where known) in plan order, as
// cutting them here would have reported them.
FileOutcome report_written_pieces(const SplitContext& context, const SplitSettings& settings,
                                  const PreparedFile& prepared, std::span<const QString> targets,
                                  std::span<const CutResult> results,
                                  std::span<const std::optional<RealTimes>> real = {});
// The target to write for a planned one, chosen again right before the cut:
// a link or the source put there since planning gets a free name instead.
QString final_target(RunState& run, const QString& planned_target, const QString& source);

}  // namespace mediasplit
