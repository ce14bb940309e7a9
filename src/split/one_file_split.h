#pragma once

#include "split/split_settings.h"

#include <QString>
#include <optional>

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

// Splits one medium with the settings taken when the file started.
// Throws UserError; pieces cut before a failure stay.
FileOutcome process_single_file(const SplitContext& context, const SplitSettings& settings,
                                const QString& file_path, std::optional<double> probed_duration);

}  // namespace mediasplit
