// How each file, piece and run ended, as data for the front ends.
#pragma once

#include <optional>

#include <QString>

#include "subtitle/align_score.h"
#include "plan/split_method.h"

namespace mediasplit {

// How one file of a run ended, as data for the front end (the log line
// says the same for people).
struct FileReport {
  enum class Outcome { Processed, Copied, Failed, Stopped };
  QString file_path;
  Outcome outcome = Outcome::Processed;
  QString error;           // Failed only
  int pieces_done = 0;     // pieces finished (or copied) for this file
  int pieces_planned = 0;  // the plan's size, or the estimate when no plan was made
};

// One piece that now exists under its real name.
struct PieceReport {
  QString file_path;  // the source
  QString target;
  double start = 0.0;
  double end = 0.0;
  std::optional<QString> label;  // the cue's text or the text line
  SplitMethod method = SplitMethod::EqualParts;
  std::optional<int> boundary_silence_ms = std::nullopt;  // lines aligned to speech only
  std::optional<LineScore> score = std::nullopt;          // lines of a plain text only
  bool into_manifest = false;  // the run writes it into its folder's manifest
  int pieces_planned = 0;      // the size of the source's plan
  // Where the written piece really lies in its source, when reading it
  // back told (the manifest's times); `start` and `end` stay the plan's.
  std::optional<double> real_start = std::nullopt;
  std::optional<double> real_end = std::nullopt;
};

// A run is over: its file lister, workers and stop drainer are all done
// (and the folder opening, when it was due, has run).
struct RunSummary {
  int processed = 0;
  int copied = 0;
  int failed = 0;
  int stopped = 0;
  bool completed = false;    // reported "处理完成"; false for a stopped or failed preparation
  int manifests_failed = 0;  // folders whose metadata.csv could not be written
};

}  // namespace mediasplit
