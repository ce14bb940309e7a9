#pragma once

#include "split/split_settings.h"
#include "subtitle/subtitle_method.h"

#include <QString>
#include <optional>
#include <vector>

namespace mediasplit {

class ChildRegistry;
class ResultQueue;
struct RunState;

struct FileOutcome {
  enum class Action { Processed, Copied };
  QString output_dir;  // the file's "split_output" folder
  Action action = Action::Processed;
};

// What one worker needs of its run while it splits a file.
struct SplitContext {
  RunState& run;
  ResultQueue& result_queue;
  ChildRegistry* children = nullptr;
};

// One planned piece with the file it will be written to.
struct PlannedPiece {
  double start = 0.0;
  double end = 0.0;
  std::optional<QString> label;  // subtitle pieces only
  QString target;
  bool only_first_copy = false;  // the whole source copied unchanged, nothing cut
};

// What splitting one file would do: its "split_output" folder, the duration
// used and the pieces in cutting order.
struct FilePlan {
  QString output_dir;
  double duration = 0.0;
  std::vector<PlannedPiece> pieces;

  bool is_copy() const { return pieces.size() == 1 && pieces.front().only_first_copy; }
};

// The file's "split_output" folder: inside the output folder text (trimmed),
// or beside the source when that text is blank.
QString resolve_output_dir(const SplitSettings& settings, const QString& file_path);

// Plans one file without cutting or creating anything (probing it when no
// duration is given). Targets are those a run starting now would write; the
// subtitle method posts its plan line through `log`. Throws UserError.
FilePlan plan_single_file(const SplitSettings& settings, const QString& file_path,
                          std::optional<double> probed_duration, const LogSink& log = {},
                          const ChildControl& control = {});

// Splits one medium with the settings taken when the file started.
// Throws UserError; pieces cut before a failure stay.
FileOutcome process_single_file(const SplitContext& context, const SplitSettings& settings,
                                const QString& file_path, std::optional<double> probed_duration);

}  // namespace mediasplit
