// Cuts a file's pieces in groups sized by stream kind, falling back to one child per piece.
#include "engine/piece_cutting.h"

#include "media/ffmpeg_log.h"
#include "media/group_cut.h"
#include "media/path_names.h"
#include "media/segment_cut.h"
#include "media/tool_discovery.h"
#include "engine/cut_groups.h"
#include "engine/one_file_split.h"

#include <QFileInfo>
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
// One pass of the segment muxer writes one file at a time, so the command
// line bounds its pieces, and the bytes it reads its span: 32 MiB of MP3
// (over half an hour at 128 kbit/s) take well under a second on 2 cores,
// so a stop, which lets the pass finish, takes effect soon.
constexpr double kOnePassBytes = 32.0 * 1024 * 1024;

GroupLimits one_pass_limits(const QString& source, std::span<const PlannedPiece> pieces) {
  double last_end = 1.0;
  for (const PlannedPiece& piece : pieces) {
    last_end = std::max(last_end, piece.end);
  }
  const double bytes_per_second =
      std::max(1.0, static_cast<double>(QFileInfo(source).size()) / last_end);
  return {5000, std::max(60.0, kOnePassBytes / bytes_per_second), kMaxCommandLineChars};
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
      if (const std::optional<std::size_t> cut = cut_in_one_pass(candidates, next, ffmpeg)) {
        if (*cut == 0) {
          break;
        }
        next += *cut;
        continue;
      }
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
                       piece.start, piece.end, piece.lead_in});
    }
    return group;
  }

  // Pieces that follow one another are cut by the segment muxer in one read
  // of the source: sound, tried at once for an audio container, else once a
  // group has shown that the source holds sound only; video copies, where
  // every cut lies on a keyframe. How many pieces are over (0 when a stop
  // ended the wait for a target); nothing when the pieces from `next` on
  // are not for one pass.
  std::optional<std::size_t> cut_in_one_pass(std::span<const GroupCandidate> candidates,
                                             std::size_t next,
                                             const std::optional<QString>& ffmpeg) {
    const PassSource source =
        cutting_.keyframes.empty() ? PassSource::Audio : PassSource::Video;
    const bool worth_a_try =
        !passes_refused_ && (source == PassSource::Video ||
                             (form_ ? *form_ == GroupForm::SharedInput
                                    : is_audio_container(cutting_.source)));
    if (!worth_a_try || !ffmpeg || candidates[next].cut_alone) {
      return std::nullopt;
    }
    // Over video, a quick look first: most cue plans have no two pieces in
    // a row that start on keyframes.
    if (source == PassSource::Video &&
        pieces_on_keyframes(group_pieces(next, std::min<std::size_t>(2, pieces_.size() - next),
                                         false),
                            cutting_.keyframes) < 2) {
      return std::nullopt;
    }
    if (!pass_limits_) {
      pass_limits_ = one_pass_limits(cutting_.source, pieces_);
    }
    const CutGroup bounded = next_cut_group(
        candidates, next, *pass_limits_,
        [&](std::size_t first, std::size_t count) {
          return segment_cut_command(*ffmpeg, cutting_.source, group_pieces(first, count, false),
                                     source);
        });
    if (bounded.alone) {
      return std::nullopt;
    }
    // Final targets only for the pieces of this pass: choosing one may
    // reserve a name.
    const std::vector<GroupPiece> planned = group_pieces(bounded.first, bounded.count, false);
    std::size_t count = pieces_in_one_pass(planned);
    if (source == PassSource::Video) {
      count = std::min(count, pieces_on_keyframes(planned, cutting_.keyframes));
    }
    if (count < 2) {
      return std::nullopt;
    }
    // A final name keeps the folder and the extension of the planned one.
    const std::vector<GroupPiece> targets = group_pieces(bounded.first, count, true);
    std::vector<TargetLocks::Hold> holds;
    if (!hold_all(targets, holds)) {
      return std::size_t{0};
    }
    const std::optional<SegmentCutOutcome> outcome =
        run_ffmpeg_segment_cut(cutting_.source, targets, source, cutting_.control);
    holds.clear();
    if (outcome && outcome->results.empty()) {
      // Streams the pass cannot cut as planned: groups of one input per piece.
      passes_refused_ = true;
      form_ = GroupForm::InputPerPiece;
      return std::nullopt;
    }
    const CutGroup group{next, count, false};
    if (!outcome) {
      return cut_one_by_one(next, targets) ? count : std::size_t{0};
    }
    if (source == PassSource::Audio) {
      form_ = GroupForm::SharedInput;
    }
    return finish_group(group, targets, outcome->results) ? count : std::size_t{0};
  }

  // Holds every target, in one order for every group so that two runs
  // never wait on each other; false when a stop ended the wait.
  bool hold_all(const std::vector<GroupPiece>& targets, std::vector<TargetLocks::Hold>& holds) {
    std::vector<QString> sorted;
    for (const GroupPiece& piece : targets) {
      sorted.push_back(piece.target);
    }
    std::sort(sorted.begin(), sorted.end());
    for (const QString& target : sorted) {
      std::optional<TargetLocks::Hold> hold = cutting_.hold_target(target);
      if (!hold) {
        return false;
      }
      holds.push_back(std::move(*hold));
    }
    return true;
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
                                            piece.end, cutting_.control, planned.lead_in);
      finish(planned, piece.target, result);
    }
    return true;
  }

  bool cut_group(const CutGroup& group, const std::vector<GroupPiece>& targets, GroupForm form) {
    std::vector<TargetLocks::Hold> holds;
    if (!hold_all(targets, holds)) {
      return false;
    }
    const std::optional<GroupCutOutcome> outcome =
        run_ffmpeg_group_cut(cutting_.source, targets, form, cutting_.control);
    holds.clear();
    if (!outcome) {
      return cut_one_by_one(group.first, targets);
    }
    if (!form_) {
      form_ = sound_only(outcome->input_stream_kinds) ? GroupForm::SharedInput
                                                      : GroupForm::InputPerPiece;
    }
    // A shared read drops the frame that straddles a start, so whether a
    // tiny piece holds media is the single cut's call.
    std::vector<std::optional<CutResult>> results;
    for (const CutResult result : outcome->results) {
      results.push_back(result == CutResult::Written ? std::optional(result) : std::nullopt);
    }
    return finish_group(group, targets, results);
  }

  // Reports the pieces of a group that a child cut, after a single cut of
  // each piece without a result; false when a stop ended the wait for a target.
  bool finish_group(const CutGroup& group, const std::vector<GroupPiece>& targets,
                    const std::vector<std::optional<CutResult>>& results) {
    for (std::size_t offset = 0; offset < group.count; ++offset) {
      const GroupPiece& piece = targets[offset];
      std::optional<CutResult> result = results[offset];
      if (!result) {
        const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(piece.target);
        if (!hold) {
          return false;
        }
        result = run_ffmpeg_cut(cutting_.source, piece.target, piece.start, piece.end,
                                cutting_.control, piece.lead_in);
      }
      finish(pieces_[group.first + offset], piece.target, *result);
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
  bool passes_refused_ = false;    // a pass found streams it cannot cut as planned
  std::optional<GroupLimits> pass_limits_;  // known at the first pass
  int done_ = 0;
};

}  // namespace

int cut_planned_pieces(std::span<const PlannedPiece> pieces, const PieceCutting& cutting) {
  return PieceCutter(pieces, cutting).run();
}

}  // namespace mediasplit
