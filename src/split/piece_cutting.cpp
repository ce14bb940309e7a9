#include "split/piece_cutting.h"

#include "media/group_cut.h"
#include "media/tool_discovery.h"
#include "split/cut_groups.h"
#include "split/one_file_split.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace mediasplit {

namespace {

// Until a first group has shown the source's streams, groups keep one input
// per piece, which is right for every kind of stream; kept small, as each
// input opens the source again.
constexpr GroupLimits kInputPerPieceLimits{16, 600.0, kMaxCommandLineChars};
constexpr GroupLimits kFirstGroupLimits{8, 600.0, kMaxCommandLineChars};
// An audio-only source is read once for up to 100 pieces: on 2 cores such a
// group of MP3 pieces takes about 0.3 s, so a stop, which lets the group
// finish, takes effect within a second. More outputs would also push their
// statistics past the part of ffmpeg's error output that is kept.
constexpr GroupLimits kSharedInputLimits{100, 600.0, kMaxCommandLineChars};

bool audio_only(const QStringList& stream_kinds) {
  return !stream_kinds.isEmpty() &&
         std::all_of(stream_kinds.begin(), stream_kinds.end(),
                     [](const QString& kind) { return kind == QLatin1String("Audio"); });
}

class PieceCutter {
 public:
  PieceCutter(std::span<const PlannedPiece> pieces, const PieceCutting& cutting)
      : pieces_(pieces), cutting_(cutting) {}

  int run() {
    std::vector<GroupCandidate> candidates;
    candidates.reserve(pieces_.size());
    for (const PlannedPiece& piece : pieces_) {
      candidates.push_back({piece.start, piece.end, piece.reencode || cutting_.per_piece});
    }
    const std::optional<QString> ffmpeg = get_ff_paths().ffmpeg;
    std::size_t next = 0;
    while (next < pieces_.size() && !stopped()) {
      const GroupForm form = form_.value_or(GroupForm::InputPerPiece);
      const GroupLimits& limits = !form_                            ? kFirstGroupLimits
                                  : form == GroupForm::SharedInput ? kSharedInputLimits
                                                                   : kInputPerPieceLimits;
      const CutGroup group = next_cut_group(
          candidates, next, limits, [&](std::size_t first, std::size_t count) {
            return group_cut_command(ffmpeg.value_or(QString()), cutting_.source,
                                     group_pieces(first, count, false), form);
          });
      const std::vector<GroupPiece> targets = group_pieces(group.first, group.count, true);
      const bool whole = group.alone || group.count == 1 || !ffmpeg
                             ? cut_one_by_one(group.first, targets)
                             : cut_group(group, targets, form);
      if (!whole) {
        break;
      }
      next = group.first + group.count;
    }
    return done_;
  }

 private:
  bool stopped() const { return cutting_.stop != nullptr && cutting_.stop->load(); }

  std::vector<GroupPiece> group_pieces(std::size_t first, std::size_t count,
                                       bool final_targets) const {
    std::vector<GroupPiece> group;
    for (std::size_t index = first; index < first + count; ++index) {
      const PlannedPiece& piece = pieces_[index];
      group.push_back({final_targets ? cutting_.final_target(piece.target) : piece.target,
                       piece.start, piece.end});
    }
    return group;
  }

  // False when a stop ended the wait for a target.
  bool cut_one_by_one(std::size_t first, const std::vector<GroupPiece>& targets) {
    for (std::size_t offset = 0; offset < targets.size(); ++offset) {
      if (offset > 0 && stopped()) {
        return false;
      }
      const GroupPiece& piece = targets[offset];
      const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(piece.target);
      if (!hold) {
        return false;
      }
      const PlannedPiece& planned = pieces_[first + offset];
      const CutResult result =
          planned.reencode ? run_ffmpeg_reencode_cut(cutting_.source, piece.target, piece.start,
                                                     piece.end, cutting_.control)
                           : run_ffmpeg_cut(cutting_.source, piece.target, piece.start,
                                            piece.end, cutting_.control);
      finish(planned, piece.target, result);
    }
    return true;
  }

  bool cut_group(const CutGroup& group, const std::vector<GroupPiece>& targets, GroupForm form) {
    // Held in one order by every group, so that two runs never wait on each other.
    std::vector<QString> sorted;
    for (const GroupPiece& piece : targets) {
      sorted.push_back(piece.target);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<TargetLocks::Hold> holds;
    for (const QString& target : sorted) {
      std::optional<TargetLocks::Hold> hold = cutting_.hold_target(target);
      if (!hold) {
        return false;
      }
      holds.push_back(std::move(*hold));
    }
    const std::optional<GroupCutOutcome> outcome =
        run_ffmpeg_group_cut(cutting_.source, targets, form, cutting_.control);
    holds.clear();
    if (!outcome) {
      return cut_one_by_one(group.first, targets);
    }
    if (!form_) {
      form_ = audio_only(outcome->input_stream_kinds) ? GroupForm::SharedInput
                                                      : GroupForm::InputPerPiece;
    }
    for (std::size_t offset = 0; offset < group.count; ++offset) {
      const GroupPiece& piece = targets[offset];
      CutResult result = outcome->results[offset];
      if (result == CutResult::SkippedTooShort) {
        // A shared input drops the frame that straddles a start, so whether
        // a tiny piece holds media is the single cut's call.
        const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(piece.target);
        if (!hold) {
          return false;
        }
        result = run_ffmpeg_cut(cutting_.source, piece.target, piece.start, piece.end,
                                cutting_.control);
      }
      finish(pieces_[group.first + offset], piece.target, result);
    }
    return true;
  }

  void finish(const PlannedPiece& piece, const QString& target, CutResult result) {
    cutting_.piece_finished(piece, target, result);
    ++done_;
  }

  std::span<const PlannedPiece> pieces_;
  const PieceCutting& cutting_;
  std::optional<GroupForm> form_;  // known once a group has shown the streams
  int done_ = 0;
};

}  // namespace

int cut_planned_pieces(std::span<const PlannedPiece> pieces, const PieceCutting& cutting) {
  return PieceCutter(pieces, cutting).run();
}

}  // namespace mediasplit
