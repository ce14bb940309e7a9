// Cuts a file's pieces in groups sized by stream kind, falling back to one child per piece.
#include "engine/piece_cutting.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "media/child_registry.h"
#include "media/cover_picture.h"
#include "media/cut_worker.h"
#include "media/decode_delays.h"
#include "media/exact_sound_cut.h"
#include "media/ffmpeg_log.h"
#include "media/group_cut.h"
#include "media/path_names.h"
#include "media/piece_look.h"
#include "media/probe_helper.h"
#include "media/segment_cut.h"
#include "media/temporary_files.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "plan/exact_cuts.h"
#include "engine/cut_groups.h"
#include "engine/cut_ledger.h"
#include "engine/one_file_split.h"
#include "engine/piece_check.h"
#include "engine/piece_recutting.h"

namespace mediasplit {

namespace {

// Until a first group has shown the source's streams, groups keep one input
// per piece, which is right for every kind of stream; kept small, as each
// input opens the source again.
constexpr GroupLimits kInputPerPieceLimits{16, 600.0, kMaxCommandLineChars};
constexpr GroupLimits kFirstGroupLimits{8, 600.0, kMaxCommandLineChars};
// One pass of the segment muxer writes one file at a time, so the command
// line bounds its pieces, and the bytes it reads its span: 32 MiB of MP3
// (over half an hour at 128 kbit/s) take well under a second on 2 cores,
// so a stop, which lets the pass finish, takes effect soon.
constexpr double kOnePassBytes = 32.0 * 1024 * 1024;

// Pieces sent to the worker in one request: its files stay under their
// temporary names until the answer, so a stop drops at most these.
constexpr std::size_t kWorkerPieces = 1000;

// Whether a copy from `start` begins on one of `keyframes` (sorted), the
// planned start being a listed keyframe time.
bool starts_on_keyframe(double start, std::span<const double> keyframes) {
  constexpr double kSame = 1e-6;
  const auto at = std::lower_bound(keyframes.begin(), keyframes.end(), start - kSame);
  return at != keyframes.end() && *at <= start + kSame;
}

GroupLimits one_pass_limits(const QString& source, std::span<const PlannedPiece> pieces) {
  double last_end = 1.0;
  for (const PlannedPiece& piece : pieces) {
    last_end = std::max(last_end, piece.end);
  }
  const double bytes_per_second =
      std::max(1.0, static_cast<double>(QFileInfo(source).size()) / last_end);
  return {5000, std::max(60.0, kOnePassBytes / bytes_per_second), kMaxCommandLineChars};
}

// Cuts one file's pieces; its ledger (the stop, the holds, the account of
// each piece) is the one the cutting again reports to.
class PieceCutter : private CutLedger {
 public:
  PieceCutter(std::span<const PlannedPiece> pieces, const PieceCutting& cutting)
      : CutLedger(cutting),
        pieces_(pieces),
        cutting_(cutting),
        judge_(rule_for_source(cutting.source, !cutting.keyframes.empty(), cutting.exact,
                               cutting.source_end)),
        control_(cutting.control),
        recutter_(cutting, judge_, control_, frame_lead_, *this) {
    control_.judge = &judge_;
    control_.decode_delays = &decode_delays_;
  }

  int run() {
    if (cutting_.earlier.empty()) {
      cut_all();
    } else {
      take_earlier_cuts();
    }
    if (!failures().isEmpty()) {
      throw UserError(QCoreApplication::translate("Engine", "%1 个片段切割失败，其余片段已切出: ")
                          .arg(failures().size()) +
                      failures().join(QCoreApplication::translate("Engine", "；")));
    }
    return done();
  }

 private:
  void cut_all() {
    std::optional<SoundStream> stream = sound_stream();
    if (stream && !ffmpeg()) {
      stream.reset();
    }
    const std::optional<ExactSound> exact = stream ? exact_sound_of(*stream) : std::nullopt;
    if (stream && !exact && seeks_by_page(cutting_.source)) {
      frame_lead_ = frame_seconds_of(*stream);
    } else if (stream && !exact) {
      // Lossy sound in MP4 (AAC in M4A): a single cut keeps the packet that
      // holds its start, a shared read or a pass starts at the one after.
      passes_refused_ = true;
      form_ = GroupForm::InputPerPiece;
    }
    if (cutting_.worker == nullptr || cutting_.per_piece) {
      mind_the_cover();
    }
    std::vector<GroupCandidate> candidates;
    candidates.reserve(pieces_.size());
    for (const PlannedPiece& piece : pieces_) {
      // Copies of sound in Ogg start on their frame only when cut alone.
      candidates.push_back(
          {piece.start, piece.end, piece.reencode || cutting_.per_piece || frame_lead_});
    }
    std::size_t next = 0;
    while (next < pieces_.size() && !stopped()) {
      if (exact) {
        const std::size_t cut = cut_exactly(candidates, next, *exact, *ffmpeg());
        if (cut == 0) {
          break;
        }
        next += cut;
        continue;
      }
      if (const std::optional<std::size_t> cut = cut_with_worker(candidates, next)) {
        if (*cut == 0) {
          break;
        }
        next += *cut;
        continue;
      }
      if (const std::optional<std::size_t> cut = cut_in_one_pass(candidates, next, ffmpeg())) {
        if (*cut == 0) {
          break;
        }
        next += *cut;
        continue;
      }
      const GroupForm form = form_.value_or(GroupForm::InputPerPiece);
      const GroupLimits& limits = !form_                           ? kFirstGroupLimits
                                  : form == GroupForm::SharedInput ? kSharedInputLimits
                                                                   : kInputPerPieceLimits;
      const CutGroup group =
          next_cut_group(candidates, next, limits, [&](std::size_t first, std::size_t count) {
            return group_cut_command(ffmpeg().value_or(QString()), cutting_.source,
                                     group_pieces(first, count, false), form);
          });
      const std::vector<GroupPiece> targets = group_pieces(group.first, group.count, true);
      const bool whole = group.alone || group.count == 1 || !ffmpeg()
                             ? cut_one_by_one(group.first, targets)
                             : cut_group(group, targets, form);
      if (!whole) {
        break;
      }
      next = group.first + group.count;
    }
  }

  // The pieces another child cut: the written ones are reported (a stop
  // leaves them as they are), those it left outside their contract as every
  // ffmpeg copy would are cut again (sound: the worker's copy first)
  // without a copy of ours.
  void take_earlier_cuts() {
    std::vector<CutAgain> again;
    for (std::size_t index = 0; index < pieces_.size(); ++index) {
      const EarlierCut& cut = cutting_.earlier[index];
      PieceVerdict verdict;
      verdict.inside = !cut.copy_falls_short;
      if (cut.real) {
        verdict.real_start = cut.real->start;
        verdict.real_end = cut.real->end;
      }
      judge_.record(cut.target, verdict);
      finish(pieces_[index], cut.target, cut.copy_falls_short ? CutResult::Undecodable : cut.result,
             &again);
    }
    recutter_.cut_sound_again(again);
  }

  // Looked up when a cut first needs it: the worker alone cuts most files,
  // and the look goes through every folder a user may keep it in.
  const std::optional<QString>& ffmpeg() {
    if (!ffmpeg_) {
      ffmpeg_ = get_ff_paths().ffmpeg;
    }
    return *ffmpeg_;
  }

  std::vector<GroupPiece> group_pieces(std::size_t first, std::size_t count,
                                       bool final_targets) const {
    std::vector<GroupPiece> group;
    for (std::size_t index = first; index < first + count; ++index) {
      const PlannedPiece& piece = pieces_[index];
      group.push_back({final_targets ? cutting_.final_target(piece.target) : piece.target,
                       piece.start, piece.end, piece.lead_in, piece.seek});
    }
    return group;
  }

  // The sound of an audio container that a plain copy cuts off its planned
  // times: PCM and lossless (a copy cuts only between packets, see
  // exact_sound_of()) and sound in Ogg (whose seek lands on a page).
  std::optional<SoundStream> sound_stream() const {
    const bool pcm_or_lossless =
        is_audio_container(cutting_.source) && may_hold_exact_sound(cutting_.source);
    if (!cutting_.keyframes.empty() || !(pcm_or_lossless || seeks_by_page(cutting_.source))) {
      return std::nullopt;
    }
    // The thread's helper answers without a child of its own.
    if (ProbeHelper* helper = cutting_.control.piece_looks) {
      if (std::optional<SoundStream> stream = helper->sound_stream(cutting_.source)) {
        return stream;
      }
    }
    return probe_sound_stream(cutting_.source, cutting_.control);
  }

  // The pieces from `next` on, as many as one child takes (one alone when
  // cut by itself), decoded once and each encoded again from its planned
  // sample. A child that fails leaves nothing: each of its pieces is then
  // tried alone, and a piece that fails alone is copied, which tells why.
  // How many pieces are over; 0 when a stop ended the wait for a target.
  std::size_t cut_exactly(std::span<const GroupCandidate> candidates, std::size_t next,
                          const ExactSound& exact, const QString& ffmpeg) {
    std::size_t count = 1;
    if (!candidates[next].cut_alone) {
      count =
          next_cut_group(candidates, next, kSharedInputLimits,
                         [&](std::size_t first, std::size_t size) {
                           return exact_sound_cut_command(ffmpeg, cutting_.source,
                                                          group_pieces(first, size, false), exact);
                         })
              .count;
    }
    const std::vector<GroupPiece> targets = group_pieces(next, count, true);
    std::vector<TargetLocks::Hold> holds;
    if (!hold_all(targets, holds)) {
      return 0;
    }
    for (const GroupPiece& piece : targets) {
      expect_trimmed(judge_, piece);
    }
    std::optional<GroupCutOutcome> outcome;
    try {
      outcome = run_ffmpeg_exact_sound_cut(cutting_.source, targets, exact, control_);
    } catch (const UserError&) {
      if (closing()) {
        throw;
      }
      outcome.reset();
    }
    holds.clear();
    if (outcome) {
      for (std::size_t offset = 0; offset < count; ++offset) {
        finish(pieces_[next + offset], targets[offset].target, outcome->results[offset]);
      }
      return count;
    }
    if (count == 1) {
      return cut_one_by_one(next, targets) ? 1 : 0;
    }
    std::vector<GroupCandidate> alone(candidates.begin(), candidates.end());
    for (std::size_t offset = 0; offset < count; ++offset) {
      alone[next + offset].cut_alone = true;
      if ((offset > 0 && stopped()) || cut_exactly(alone, next + offset, exact, ffmpeg) == 0) {
        return 0;
      }
    }
    return count;
  }

  // A pass would find a cover picture's stream and refuse its pieces: its
  // source's copies go in groups of one input per piece. Read once ffmpeg
  // may cut: the worker alone cuts most files.
  void mind_the_cover() {
    if (cutting_.keyframes.empty() && is_audio_container(cutting_.source) &&
        header_shows_cover(cutting_.source)) {
      passes_refused_ = true;
      form_ = GroupForm::InputPerPiece;
    }
  }

  // The worker crashed, hung or refused this source: ffmpeg cuts the rest.
  void worker_failed() {
    worker_failed_ = true;
    mind_the_cover();
  }

  // Whether the worker may copy the piece at `index`: over video, only from
  // a keyframe, where a copy needs no lead-in.
  bool for_worker(std::span<const GroupCandidate> candidates, std::size_t index) const {
    return !candidates[index].cut_alone &&
           (cutting_.keyframes.empty() ||
            starts_on_keyframe(pieces_[index].start, cutting_.keyframes));
  }

  // The copies from `next` on, cut by the worker in one read of the source;
  // a piece it could not write is cut by ffmpeg alone, with its messages.
  // How many pieces are over (0 after a stop); nothing when the worker is
  // not for these pieces, or failed on this source (which then goes to
  // ffmpeg as a whole).
  std::optional<std::size_t> cut_with_worker(std::span<const GroupCandidate> candidates,
                                             std::size_t next) {
    if (cutting_.worker == nullptr || cutting_.per_piece || worker_failed_ ||
        !for_worker(candidates, next)) {
      return std::nullopt;
    }
    std::size_t count = 1;
    while (next + count < pieces_.size() && count < kWorkerPieces &&
           for_worker(candidates, next + count)) {
      ++count;
    }
    const std::vector<GroupPiece> targets = group_pieces(next, count, true);
    std::vector<WorkerRequestPiece> request;
    for (const GroupPiece& piece : targets) {
      // ffmpeg tells the user about a piece that would overwrite its source.
      if (writes_onto_source(cutting_.source, piece.target)) {
        worker_failed();
        return std::nullopt;
      }
      request.push_back({temporary_path_for(piece.target), piece.start, piece.end});
    }
    std::vector<TargetLocks::Hold> holds;
    if (!hold_all(targets, holds)) {
      return std::size_t{0};
    }
    CutWorker::Outcome outcome = cutting_.worker->cut(cutting_.source, request, cutting_.stop);
    if (outcome.ending == CutWorker::Ending::Failed) {
      worker_failed();
      return std::nullopt;
    }
    // After a stop, the pieces the worker finished are kept, the rest dropped.
    const bool stopped_on_the_way = outcome.ending == CutWorker::Ending::Stopped;
    for (std::size_t offset = 0; offset < count && offset < outcome.pieces.size(); ++offset) {
      const GroupPiece& piece = targets[offset];
      const QString& temporary = request[offset].temporary;
      const std::optional<WorkerPiece>& written = outcome.pieces[offset];
      const PieceCheck check =
          written ? worker_piece_check(*written, temporary, piece.end - piece.start)
                  : PieceCheck::Invalid;
      // No new child after a stop: what the worker did not write whole goes.
      if (stopped_on_the_way && check != PieceCheck::Whole) {
        _remove_if_exists(temporary);
        continue;
      }
      // The worker's answer tells where the piece lies: one outside its
      // contract is cut again before it takes its name.
      std::optional<PieceVerdict> verdict;
      if (check == PieceCheck::Whole) {
        verdict =
            judge_worker_piece(judge_.rule(), piece.start, piece.end, *written, judge_.sound());
      }
      std::optional<CutResult> result;
      if (verdict && !verdict->inside && judge_.rule().enforced) {
        _remove_if_exists(temporary);
        result = recutter_.cut_again(pieces_[next + offset], piece.target);
      } else if (check == PieceCheck::Whole) {
        judge_.record(piece.target, *verdict);
        try {
          commit_temporary(temporary, piece.target);
        } catch (const UserError&) {
          // The pieces not yet renamed are not left behind under their
          // temporary names.
          for (std::size_t rest = offset; rest < count; ++rest) {
            _remove_if_exists(request[rest].temporary);
          }
          throw;
        }
        result = CutResult::Written;
      } else {
        _remove_if_exists(temporary);
        // What the worker could not write whole, ffmpeg cuts with its
        // messages (a damaged stretch is then told as such).
        if (check != PieceCheck::TooShort) {
          expect_copy(piece);
        }
        result =
            check == PieceCheck::TooShort
                ? std::optional(CutResult::SkippedTooShort)
                : single_cut(piece, [&] {
                    return run_ffmpeg_cut(cutting_.source, piece.target, piece.start, piece.end,
                                          control_, piece.lead_in, piece.seek, frame_lead_);
                  });
      }
      if (result) {
        finish(pieces_[next + offset], piece.target, *result);
      }
    }
    return stopped_on_the_way ? std::size_t{0} : count;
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
    const PassSource source = cutting_.keyframes.empty() ? PassSource::Audio : PassSource::Video;
    const bool worth_a_try =
        !passes_refused_ &&
        (source == PassSource::Video ||
         (form_ ? *form_ == GroupForm::SharedInput : is_audio_container(cutting_.source)));
    if (!worth_a_try || !ffmpeg || candidates[next].cut_alone ||
        (source == PassSource::Video && !cutting_.video_passes)) {
      return std::nullopt;
    }
    // Over video, a quick look first: most cue plans have no two pieces in
    // a row that start on keyframes.
    if (source == PassSource::Video &&
        pieces_on_keyframes(
            group_pieces(next, std::min<std::size_t>(2, pieces_.size() - next), false),
            cutting_.keyframes) < 2) {
      return std::nullopt;
    }
    if (!pass_limits_) {
      pass_limits_ = one_pass_limits(cutting_.source, pieces_);
    }
    const CutGroup bounded =
        next_cut_group(candidates, next, *pass_limits_, [&](std::size_t first, std::size_t count) {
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
    // A segment's timestamps start anew: only its length is judged. An MP3
    // piece is joined from its segments and looked at under its own name.
    const SegmentFiles files = segment_files_for(targets);
    const SegmentLayout layout = plan_segments(targets, source);
    for (std::size_t index = 0; index < targets.size(); ++index) {
      const PieceExpectation expected{targets[index].start, targets[index].end};
      judge_.expect(files.segment(layout.segment_of_piece[index]), targets[index].target, expected);
      judge_.expect(temporary_path_for(targets[index].target), targets[index].target, expected);
    }
    std::optional<SegmentCutOutcome> outcome;
    try {
      outcome = run_ffmpeg_segment_cut(cutting_.source, targets, source, control_);
    } catch (const UserError&) {
      if (closing()) {
        throw;
      }
      // A pass that hung or could not finish: its pieces are cut one by
      // one, as after a failed group.
      outcome.reset();
    }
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

  // False when a stop ended the wait for a target. Sound outside its
  // contract is cut again at the end, the worker's copy first.
  bool cut_one_by_one(std::size_t first, const std::vector<GroupPiece>& targets) {
    std::vector<CutAgain> again;
    for (std::size_t offset = 0; offset < targets.size(); ++offset) {
      if (offset > 0 && stopped()) {
        return false;
      }
      const GroupPiece& piece = targets[offset];
      const PlannedPiece& planned = pieces_[first + offset];
      std::optional<CutResult> result;
      {
        const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(piece.target);
        if (!hold) {
          return false;
        }
        if (planned.reencode) {
          expect_trimmed(judge_, piece);
        } else {
          expect_copy(piece);
        }
        result = single_cut(piece, [&] {
          return planned.reencode
                     ? run_ffmpeg_reencode_cut(cutting_.source, piece.target, piece.start,
                                               piece.end, control_, planned.seek)
                     : run_ffmpeg_cut(cutting_.source, piece.target, piece.start, piece.end,
                                      control_, planned.lead_in, planned.seek, frame_lead_);
        });
      }
      // Its hold is given back: a piece cut again takes it anew.
      if (result) {
        finish(planned, piece.target, *result, &again);
      }
    }
    return recutter_.cut_sound_again(again);
  }

  bool cut_group(const CutGroup& group, const std::vector<GroupPiece>& targets, GroupForm form) {
    std::vector<TargetLocks::Hold> holds;
    if (!hold_all(targets, holds)) {
      return false;
    }
    for (const GroupPiece& piece : targets) {
      if (form == GroupForm::InputPerPiece) {
        expect_copy(piece);
      } else {
        judge_.expect(temporary_path_for(piece.target), piece.target,
                      {piece.start, piece.end, PieceClock::Unknown});
      }
    }
    std::optional<GroupCutOutcome> outcome;
    try {
      outcome = run_ffmpeg_group_cut(cutting_.source, targets, form, control_);
    } catch (const UserError&) {
      if (closing()) {
        throw;
      }
      outcome.reset();  // its pieces are cut one by one
    }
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
    std::vector<CutAgain> again;  // sound outside its contract
    for (std::size_t offset = 0; offset < group.count; ++offset) {
      const GroupPiece& piece = targets[offset];
      std::optional<CutResult> result = results[offset];
      if (!result && judge_.copy_falls_short(piece.target)) {
        result = CutResult::Undecodable;  // cut again below, no single copy first
      }
      if (!result) {
        const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(piece.target);
        if (!hold) {
          return false;
        }
        expect_copy(piece);
        result = single_cut(piece, [&] {
          return run_ffmpeg_cut(cutting_.source, piece.target, piece.start, piece.end, control_,
                                piece.lead_in, piece.seek, frame_lead_);
        });
        if (!result) {
          continue;
        }
      }
      finish(pieces_[group.first + offset], piece.target, *result, &again);
    }
    return recutter_.cut_sound_again(again);
  }

  // A piece is over. One whose look fell outside its contract was removed
  // (its cut reports it as holding nothing): it is cut again here, its
  // target free again, unless a stop came first; sound of a source without
  // video, with `later`, is left there to be cut again with the others.
  void finish(const PlannedPiece& piece, const QString& target, CutResult result,
              std::vector<CutAgain>* later = nullptr) {
    std::optional<PieceVerdict> verdict = judge_.take(target);
    if (result == CutResult::Undecodable && verdict && !verdict->inside) {
      const std::optional<CutResult> cut = recutter_.recut(piece, target, later);
      if (!cut) {
        return;
      }
      result = *cut;
    }
    report(piece, target, result, judge_.take(target).value_or(verdict.value_or(PieceVerdict{})));
  }

  // False when a stop ended the wait for a target. Sound outside its
  // contract is cut again at the end, the worker's copy first.
  // A copy from its own seek (see copy_expectation()).
  void expect_copy(const GroupPiece& piece) {
    judge_.expect(temporary_path_for(piece.target), piece.target, copy_expectation(piece));
  }

  std::span<const PlannedPiece> pieces_;
  const PieceCutting& cutting_;
  ContractJudge judge_;
  ChildControl control_;                          // the cutting's, with the judge
  DecodeDelays decode_delays_;                    // the source's, read at its first video copy
  std::optional<std::optional<QString>> ffmpeg_;  // see ffmpeg()
  std::optional<GroupForm> form_;                 // known once a group has shown the streams
  // One frame of the sound in Ogg, whose copies are cut alone from a seek
  // further back (see run_ffmpeg_cut()).
  std::optional<double> frame_lead_;
  bool passes_refused_ = false;             // a pass found streams it cannot cut as planned
  bool worker_failed_ = false;              // the worker crashed, hung or refused this source
  std::optional<GroupLimits> pass_limits_;  // known at the first pass
  PieceRecutter recutter_;                  // what falls outside its contract
};

}  // namespace

int cut_planned_pieces(std::span<const PlannedPiece> pieces, const PieceCutting& cutting) {
  return PieceCutter(pieces, cutting).run();
}

}  // namespace mediasplit
