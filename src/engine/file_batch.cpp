// Splits a batch of small files with their pieces cut in shared children, log kept per file.
#include "engine/file_batch.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "media/exact_sound_cut.h"
#include "media/group_cut.h"
#include "media/temporary_files.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "engine/piece_check.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "engine/target_locks.h"

namespace mediasplit {

namespace {

// Room for every message a file's preparation posts; never reached.
constexpr std::size_t kHeldMessages = std::numeric_limits<int>::max();

// One file of the batch on its way.
struct BatchEntry {
  const WorkItem* item = nullptr;
  // What its preparation posted, passed on at its turn so that the log
  // reads file by file (the first file posts at once).
  ResultQueue held{kHeldMessages};
  SplitTally tally;
  bool started = false;
  std::optional<FileEnd> ended;  // failed or stopped in its preparation
  std::optional<PreparedFile> prepared;
  bool may_share = false;
  // Once a shared child wrote its pieces: their targets and results.
  std::vector<QString> targets;
  std::vector<CutResult> results;
  std::vector<std::optional<RealTimes>> real;  // where the look told them
  // Pieces outside their contract as every ffmpeg copy would be: cut again
  // at once by the file's own cut, the others kept.
  std::vector<bool> falls_short;
};

// A source whose sound may be PCM or lossless, or lies in Ogg, is cut by
// children of its own (see cut_planned_pieces()), never copied in company.
bool plan_may_share(const QString& source, const FilePlan& plan) {
  return !may_hold_exact_sound(source) && !seeks_by_page(source) && !plan.pieces.empty() &&
         !plan.is_copy() && plan.pieces.size() <= static_cast<std::size_t>(kSharedFileMaxPieces) &&
         std::none_of(plan.pieces.begin(), plan.pieces.end(),
                      [](const PlannedPiece& piece) { return piece.reencode; });
}

double planned_seconds(const FilePlan& plan) {
  double seconds = 0.0;
  for (const PlannedPiece& piece : plan.pieces) {
    seconds += piece.end - piece.start;
  }
  return seconds;
}

class FileBatch {
 public:
  FileBatch(const SplitContext& context, const SplitSettings& settings,
            std::span<const WorkItem> items)
      : context_(context), settings_(settings) {
    for (const WorkItem& item : items) {
      entries_.emplace_back().item = &item;
    }
  }

  void run(const FileEndSink& file_over) {
    prepare_files();
    cut_shared();
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      file_over(index, finish(entries_[index]));
    }
  }

 private:
  bool stopped() const { return context_.run.stop_event.load(); }

  SplitContext file_context(BatchEntry& entry, ResultQueue& queue) const {
    SplitContext file{context_.run, queue, context_.children};
    file.target_locks = context_.target_locks;
    file.folder_locks = context_.folder_locks;
    file.estimated_pieces = entry.item->estimate;
    file.copy_index = entry.item->copy_index;
    file.tally = &entry.tally;
    // The thread's helper reads the file's pieces back and copies again
    // what its own cut must, as for a file cut alone.
    file.cut_worker = context_.cut_worker;
    file.piece_looks = context_.piece_looks;
    return file;
  }

  // Plans every file in order, as process_single_file does before its cuts;
  // a stop leaves the rest unstarted.
  void prepare_files() {
    for (BatchEntry& entry : entries_) {
      if (stopped()) {
        return;
      }
      entry.started = true;
      // The first file's turn has come: what it posts (a wait for its
      // folder, say) is seen at once.
      ResultQueue& posted = &entry == &entries_.front() ? context_.result_queue : entry.held;
      try {
        std::variant<PreparedFile, FileOutcome> prepared =
            prepare_file(file_context(entry, posted), settings_, entry.item->path,
                         entry.item->probed_duration, entry.item->probed_keyframes.get());
        if (FileOutcome* outcome = std::get_if<FileOutcome>(&prepared)) {
          entry.ended = FileEnd{*outcome, {}, entry.tally};
        } else {
          entry.prepared = std::move(std::get<PreparedFile>(prepared));
          entry.may_share = plan_may_share(entry.item->path, entry.prepared->plan);
        }
      } catch (...) {
        entry.ended = FileEnd{std::nullopt, reason_of_current_exception(), entry.tally};
      }
    }
  }

  // The files that may share, in children of whole files within the limits.
  // A child may hold one file: the same cut as in company, so that a small
  // file's pieces never depend on the files around it.
  void cut_shared() {
    const std::optional<QString> ffmpeg = get_ff_paths().ffmpeg;
    if (!ffmpeg) {
      return;
    }
    std::vector<BatchEntry*> child;
    std::vector<SourcedPiece> pieces;
    double seconds = 0.0;
    for (BatchEntry& entry : entries_) {
      if (!entry.may_share) {
        continue;
      }
      std::vector<SourcedPiece> own = sourced_pieces(entry);
      const double own_seconds = planned_seconds(entry.prepared->plan);
      if (!child.empty() && !fits(*ffmpeg, pieces, own, seconds + own_seconds)) {
        run_child(child, pieces);
        child.clear();
        pieces.clear();
        seconds = 0.0;
      }
      if (!fits(*ffmpeg, {}, own, own_seconds)) {
        continue;
      }
      child.push_back(&entry);
      pieces.insert(pieces.end(), own.begin(), own.end());
      seconds += own_seconds;
    }
    run_child(child, pieces);
  }

  // The file's pieces with the targets they are written to now.
  std::vector<SourcedPiece> sourced_pieces(const BatchEntry& entry) const {
    std::vector<SourcedPiece> pieces;
    for (const PlannedPiece& piece : entry.prepared->plan.pieces) {
      pieces.push_back({entry.item->path,
                        {final_target(context_.run, piece.target, entry.item->path), piece.start,
                         piece.end, piece.lead_in, piece.seek}});
    }
    return pieces;
  }

  static bool fits(const QString& ffmpeg, std::span<const SourcedPiece> pieces,
                   std::span<const SourcedPiece> more, double seconds) {
    if (pieces.size() + more.size() > kSharedChildLimits.max_pieces ||
        seconds > kSharedChildLimits.max_seconds) {
      return false;
    }
    std::vector<SourcedPiece> all(pieces.begin(), pieces.end());
    all.insert(all.end(), more.begin(), more.end());
    return command_line_chars(multi_source_cut_command(ffmpeg, all)) <=
           kSharedChildLimits.max_command_chars;
  }

  // One shared child; when it fails, or a stop comes first, its files are
  // left to their own cuts.
  void run_child(const std::vector<BatchEntry*>& child, std::span<const SourcedPiece> pieces) {
    if (child.empty() || stopped()) {
      return;
    }
    // Held in one order by every cut, so that two runs never wait on each other.
    std::vector<QString> sorted;
    for (const SourcedPiece& piece : pieces) {
      sorted.push_back(piece.piece.target);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<TargetLocks::Hold> holds;
    if (context_.target_locks != nullptr) {
      for (const QString& target : sorted) {
        TargetLocks::Hold hold = context_.target_locks->acquire(target, context_.run.stop_event);
        if (!hold) {
          return;
        }
        holds.push_back(std::move(hold));
      }
    }
    // No cancel flag: a stop lets the child finish its whole pieces.
    ChildControl control(context_.children);
    control.limits = settings_.child_limits;
    control.piece_looks = context_.piece_looks;
    // Each piece is judged against its source's contract before it takes
    // its name; a file with a piece outside goes to its own cut, which cuts
    // that piece again.
    ContractJudge judge;
    control.judge = &judge;
    std::size_t at = 0;
    for (const BatchEntry* entry : child) {
      const SourceRule rule =
          rule_for_source(entry->item->path, entry->prepared->keyframes.has_value(),
                          settings_.exact, entry->prepared->plan.duration);
      for (std::size_t count = entry->prepared->plan.pieces.size(); count > 0; --count, ++at) {
        const GroupPiece& piece = pieces[at].piece;
        judge.expect(temporary_path_for(piece.target), piece.target, copy_expectation(piece), rule);
      }
    }
    std::optional<GroupCutOutcome> outcome;
    try {
      outcome = run_ffmpeg_multi_source_cut(pieces, control);
    } catch (...) {
      return;  // each file's own cut meets the same trouble and reports it
    }
    if (!outcome) {
      return;
    }
    std::size_t next = 0;
    for (BatchEntry* entry : child) {
      // A piece outside its contract sends the file to its own cut; one
      // outside as every copy would be is only cut again there.
      bool cut_anew = false;
      for (std::size_t count = entry->prepared->plan.pieces.size(); count > 0; --count, ++next) {
        const QString& target = pieces[next].piece.target;
        const std::optional<PieceVerdict> verdict = judge.take(target);
        const bool outside =
            outcome->results[next] == CutResult::Undecodable && verdict && !verdict->inside;
        cut_anew = cut_anew || (outside && !verdict->copy_falls_short);
        entry->targets.push_back(target);
        entry->results.push_back(outcome->results[next]);
        entry->real.push_back(
            verdict && verdict->real_start && verdict->real_end
                ? std::optional(RealTimes{*verdict->real_start, *verdict->real_end})
                : std::nullopt);
        entry->falls_short.push_back(outside);
      }
      if (cut_anew) {
        entry->targets.clear();
        entry->results.clear();
        entry->real.clear();
        entry->falls_short.clear();
      }
    }
  }

  static std::vector<EarlierCut> earlier_cuts(const BatchEntry& entry) {
    std::vector<EarlierCut> cuts;
    for (std::size_t index = 0; index < entry.targets.size(); ++index) {
      cuts.push_back({entry.targets[index], entry.results[index], entry.real[index],
                      entry.falls_short[index]});
    }
    return cuts;
  }

  // Reports the file's messages, then writes whatever is still to write.
  std::optional<FileEnd> finish(BatchEntry& entry) {
    if (!entry.started) {
      return std::nullopt;
    }
    while (std::optional<ResultMessage> message = entry.held.take(std::chrono::milliseconds(0))) {
      context_.result_queue.put(std::move(*message));
    }
    if (entry.ended) {
      return entry.ended;
    }
    FileEnd end;
    const SplitContext file = file_context(entry, context_.result_queue);
    try {
      if (entry.targets.empty()) {
        end.outcome = write_prepared_file(file, settings_, *entry.prepared);
      } else if (std::find(entry.falls_short.begin(), entry.falls_short.end(), true) !=
                 entry.falls_short.end()) {
        end.outcome = write_prepared_file(file, settings_, *entry.prepared, earlier_cuts(entry));
      } else {
        end.outcome = report_written_pieces(file, settings_, *entry.prepared, entry.targets,
                                            entry.results, entry.real);
      }
    } catch (...) {
      end.error = reason_of_current_exception();
    }
    entry.prepared.reset();  // gives back the folder
    end.tally = entry.tally;
    return end;
  }

  const SplitContext& context_;
  const SplitSettings& settings_;
  std::deque<BatchEntry> entries_;
};

}  // namespace

bool files_may_share_child(const SplitSettings& settings) {
  // A worker has no child to share: it cuts file after file in one process.
  return settings.cutter == Cutter::Ffmpeg && !settings.per_piece &&
         settings.split_method != SplitMethod::SubtitleItems &&
         settings.split_method != SplitMethod::Silence &&
         !(settings.split_method == SplitMethod::FixedSeconds && settings.only_first);
}

bool BatchBudget::admit(const WorkItem& item, const QString& output_dir) {
  if (!item.probed_duration || *item.probed_duration > kSharedFileMaxSeconds ||
      item.estimate > kSharedFileMaxPieces || (pieces_ > 0 && output_dir != output_dir_)) {
    return false;
  }
  const auto pieces = pieces_ + static_cast<std::size_t>(std::max(1, item.estimate));
  const qint64 bytes = bytes_ + std::max<qint64>(0, item.bytes);
  if (pieces > kSharedChildLimits.max_pieces || bytes > kSharedChildMaxBytes) {
    return false;
  }
  pieces_ = pieces;
  bytes_ = bytes;
  output_dir_ = output_dir;
  return true;
}

void process_file_batch(const SplitContext& context, const SplitSettings& settings,
                        std::span<const WorkItem> items, const FileEndSink& file_over) {
  FileBatch(context, settings, items).run(file_over);
}

}  // namespace mediasplit
