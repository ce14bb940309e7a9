// Cuts the pieces of several small files in one ffmpeg child, since starting one costs most.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include <QString>

#include "plan/split_settings.h"
#include "engine/cut_groups.h"
#include "engine/one_file_split.h"
#include "engine/work_queue.h"

namespace mediasplit {

// Starting an ffmpeg child costs far more than cutting a short file, so the
// pieces of several small files go to one child: one input per piece, the
// same bytes as single cuts.
//
// A file may share a child when its estimate and its probed duration stay
// within these.
inline constexpr int kSharedFileMaxPieces = 8;
inline constexpr double kSharedFileMaxSeconds = 60.0;
// One shared child: ffmpeg opens each piece's input in about 15 ms on two
// cores, and copies its bytes, so 64 pieces from at most 32 MiB of sources
// take about a second, and a stop, which lets the child finish, takes
// effect within about a second. The bytes bound the child, not the seconds
// of media: 32 files of 30 s went from four children to one.
inline constexpr qint64 kSharedChildMaxBytes = 32LL * 1024 * 1024;
inline constexpr GroupLimits kSharedChildLimits{64, 64 * kSharedFileMaxSeconds,
                                                kMaxCommandLineChars};

// Whether a run with these settings lets files share children: not with one
// child per piece, not for cue files (their own plan and analysis per file),
// not when short files are copied whole.
bool files_may_share_child(const SplitSettings& settings);

// What one batch of files has taken, against the limits of a shared child.
// A batch writes into one output folder: it holds that folder's lock from
// its first plan to its last piece, and holding a second one while waiting
// for it could deadlock with another process doing the same.
class BatchBudget {
 public:
  // True, and counted, when `item` is a small file that still fits and
  // writes into the batch's folder (`output_dir`, resolve_output_dir's).
  bool admit(const WorkItem& item, const QString& output_dir);

 private:
  std::size_t pieces_ = 0;
  qint64 bytes_ = 0;
  QString output_dir_;
};

// How a file of the run ended: its outcome, or the failure's message with
// how far it got.
struct FileEnd {
  std::optional<FileOutcome> outcome;  // absent: failed
  QString error;
  SplitTally tally;
};

// Called once per item of a batch, in item order, after that file's
// messages: how it ended, or nothing when a stop came before it started.
using FileEndSink = std::function<void(std::size_t index, const std::optional<FileEnd>& end)>;

// Splits the files of `items` as process_single_file would, each with its own
// plan, messages and outcome, but with the pieces of the small ones cut
// together in as few children as kSharedChildLimits allow. A shared child
// that fails leaves nothing: its files are then split one at a time, which
// tells why. `context` gives the run; its per-file fields are set here.
void process_file_batch(const SplitContext& context, const SplitSettings& settings,
                        std::span<const WorkItem> items, const FileEndSink& file_over);

}  // namespace mediasplit
