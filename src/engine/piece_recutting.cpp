// Cuts again a written piece outside its contract: re-encoded, trimmed, or copied by the worker.
#include "engine/piece_recutting.h"

#include <algorithm>
#include <span>

#include "media/exact_sound_cut.h"
#include "media/sound_contract.h"
#include "media/temporary_files.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "engine/cut_groups.h"
#include "engine/one_file_split.h"

namespace mediasplit {

// The packet check runs first and its verdict is passed on unchanged when it is not Whole. The
// look at the content comes second and can turn a piece whose packets passed into Invalid.
PieceCheck worker_piece_check(const WorkerPiece& written, const QString& temporary,
                              double planned_seconds) {
  const PieceCheck check = check_cut_piece(written.packets, temporary, planned_seconds);
  if (check != PieceCheck::Whole) {
    return check;
  }
  return piece_holds_content(PieceLook{written.packets, written.sound}, planned_seconds)
             ? PieceCheck::Whole
             : PieceCheck::Invalid;
}

// Must run before the cut starts: the expectation is filed under the temporary path the child
// writes to, and callers collect the verdict afterwards with take() on the final target.
void expect_trimmed(ContractJudge& judge, const GroupPiece& piece) {
  PieceExpectation expected{piece.start, piece.end, PieceClock::Trimmed};
  expected.enforced = false;
  judge.expect(temporary_path_for(piece.target), piece.target, expected);
}

// Either defers the piece, or waits for its target and cuts it at once through cut_again(). An
// empty result can thus mean a stop, a deferral or a failed cut; callers can't tell these apart
// from the result alone.
std::optional<CutResult> PieceRecutter::recut(const PlannedPiece& piece, const QString& target,
                                              std::vector<CutAgain>* later) {
  if (ledger_.stopped()) {
    return std::nullopt;
  }
  if (later != nullptr && cutting_.keyframes.empty()) {
    // The entry keeps a pointer to the planned piece, not a copy, so the planned pieces must
    // outlive this list.
    later->push_back({&piece, target});
    return std::nullopt;
  }
  // The hold is a local, so it lasts until cut_again() has returned and the target can't be taken
  // by another run during the cut.
  const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(target);
  if (!hold) {
    return std::nullopt;
  }
  return cut_again(piece, target);  // nothing when it failed: noted among the failures
}

// A stream that is found is stored in the judge, so later calls return it without asking again.
// When neither source knows one, nothing is stored and the next call asks once more.
std::optional<SoundStream> PieceRecutter::known_sound() {
  if (!judge_.sound()) {
    std::optional<SoundStream> stream;
    if (ProbeHelper* helper = cutting_.control.piece_looks) {
      stream = helper->sound_stream(cutting_.source);
    }
    if (!stream) {
      stream = probe_sound_stream(cutting_.source, cutting_.control);
    }
    if (stream) {
      judge_.set_sound(*stream);
    }
  }
  return judge_.sound();
}

// The caller must hold the target and report the result. With keyframes listed the piece is
// re-encoded; without them the exact sound cut is tried first, and a plain ffmpeg copy is the last
// resort.
std::optional<CutResult> PieceRecutter::cut_again(const PlannedPiece& piece,
                                                  const QString& target) {
  if (cutting_.piece_cut_again) {
    cutting_.piece_cut_again();
  }
  const GroupPiece planned{target, piece.start, piece.end};
  if (!cutting_.keyframes.empty()) {
    if (!demuxer_seek_) {
      demuxer_seek_ = demuxer_seek_of_file(cutting_.source);
    }
    // A seek time is handed on when it differs from the start. For a piece starting at 12.0, a
    // result of 12.0 passes nothing, while 9.5 would be passed along.
    const double seek = reencode_seek_time(cutting_.keyframes, piece.start, *demuxer_seek_);
    expect_trimmed(judge_, planned);
    return ledger_.single_cut(planned, [&] {
      return run_ffmpeg_reencode_cut(cutting_.source, target, piece.start, piece.end, control_,
                                     seek != piece.start ? std::optional(seek) : std::nullopt);
    });
  }
  const std::optional<SoundStream> sound = known_sound();
  const std::optional<QString> encoder = sound ? reencoder_for(sound->codec) : std::nullopt;
  if (encoder) {
    expect_trimmed(judge_, planned);
    std::optional<GroupCutOutcome> outcome;
    try {
      outcome =
          run_ffmpeg_exact_sound_cut(cutting_.source, std::span(&planned, 1),
                                     lossy_reencoding(cutting_.source, *sound, *encoder), control_);
    } catch (const UserError&) {
      // While the ledger is closing the error must reach the caller. Otherwise it is dropped here
      // and the copy below gets its turn.
      if (ledger_.closing()) {
        throw;
      }
    }
    if (outcome) {
      return outcome->results.front();
    }
  }
  // No encoder for it, or the encoder failed: the copy, as it comes.
  PieceExpectation copy{piece.start, piece.end};
  // Nothing follows this copy, so its expectation is not enforced. It is also filed anew, since
  // one set for a trimmed encode would not describe a plain copy.
  copy.enforced = false;
  judge_.expect(temporary_path_for(target), target, copy);
  return ledger_.single_cut(planned, [&] {
    return run_ffmpeg_cut(cutting_.source, target, piece.start, piece.end, control_, piece.lead_in,
                          piece.seek, frame_lead_);
  });
}

// Works in three steps, each taking what the one before left: the worker's copies, shared decodes
// in batches, then single cuts. Pieces are reported as they finish, so those done before a stop
// stay reported.
bool PieceRecutter::cut_sound_again(const std::vector<CutAgain>& all) {
  if (all.empty()) {
    return true;  // no worker to start, no stream to look at
  }
  std::vector<CutAgain> again;
  if (!copy_again_with_worker(all, again)) {
    return false;
  }
  const std::optional<SoundStream> sound = known_sound();
  const std::optional<QString> encoder = sound ? reencoder_for(sound->codec) : std::nullopt;
  std::size_t next = 0;
  // A lone piece skips the shared decode, as cut_again() runs the same exact cut for it. The test
  // is on the whole list, so the last batch may still hold one piece: with a limit of 40, 41
  // pieces go as 40 and 1.
  while (next < again.size() && encoder && again.size() > 1) {
    if (ledger_.stopped()) {
      return false;
    }
    const std::size_t count = std::min(again.size() - next, kSharedInputLimits.max_pieces);
    std::vector<GroupPiece> targets;
    for (std::size_t offset = 0; offset < count; ++offset) {
      const PlannedPiece& piece = *again[next + offset].piece;
      targets.push_back({again[next + offset].target, piece.start, piece.end});
    }
    std::optional<GroupCutOutcome> outcome;
    {
      // The holds live in this inner block, so the batch's targets are released once its child has
      // ended and before its results are reported.
      std::vector<TargetLocks::Hold> holds;
      if (!ledger_.hold_all(targets, holds)) {
        return false;
      }
      for (const GroupPiece& piece : targets) {
        expect_trimmed(judge_, piece);
        if (cutting_.piece_cut_again) {
          cutting_.piece_cut_again();
        }
      }
      try {
        outcome = run_ffmpeg_exact_sound_cut(cutting_.source, targets,
                                             lossy_reencoding(cutting_.source, *sound, *encoder),
                                             control_);
      } catch (const UserError&) {
        if (ledger_.closing()) {
          throw;
        }
      }
    }
    if (!outcome) {
      // The index still points at the first piece of the failed batch, so the loop below resumes
      // there and doesn't repeat batches already reported.
      break;  // the rest one by one, which tells why
    }
    for (std::size_t offset = 0; offset < count; ++offset) {
      // Results come in the order of the targets, so one offset serves the piece, its target and
      // its result. A missing verdict is reported as a default one.
      ledger_.report(*again[next + offset].piece, targets[offset].target, outcome->results[offset],
                     judge_.take(targets[offset].target).value_or(PieceVerdict{}));
    }
    next += count;
  }
  for (; next < again.size(); ++next) {
    if (ledger_.stopped()) {
      return false;
    }
    const PlannedPiece& piece = *again[next].piece;
    const QString& target = again[next].target;
    const std::optional<TargetLocks::Hold> hold = cutting_.hold_target(target);
    if (!hold) {
      return false;
    }
    // A cut that gives no result is not reported here, and the loop goes on with the next piece.
    if (const std::optional<CutResult> result = cut_again(piece, target)) {
      ledger_.report(piece, target, *result, judge_.take(target).value_or(PieceVerdict{}));
    }
  }
  return true;
}

bool PieceRecutter::copy_again_with_worker(const std::vector<CutAgain>& all,
                                           std::vector<CutAgain>& rest) {
  // The worker's copy of sound in Ogg begins on a packet as ffmpeg's does,
  // with no packets before it to settle the decoder: only an encode helps.
  if (seeks_by_page(cutting_.source)) {
    rest = all;
    return true;
  }
  // The run's worker comes first, then the one lent for second cuts, then one owned by this
  // object. The owned one is kept for later calls, and its helper must be created before it
  // because it runs through that helper.
  CutWorker* worker = cutting_.worker != nullptr ? cutting_.worker : cutting_.again_worker;
  if (worker == nullptr && !own_worker_) {
    if (const std::optional<QString> program = find_probe_helper()) {
      own_helper_.emplace(*program, cutting_.control);
      own_worker_.emplace(*own_helper_, cutting_.control);
    }
  }
  if (worker == nullptr && own_worker_) {
    worker = &*own_worker_;
  }
  if (worker == nullptr || all.empty() || worker_failed_again_) {
    rest = all;
    return true;
  }
  // Targets, request and the worker's answers run parallel to the input list, so a single index
  // must keep naming the same piece in all of them.
  std::vector<GroupPiece> targets;
  std::vector<WorkerRequestPiece> request;
  for (const CutAgain& piece : all) {
    targets.push_back({piece.target, piece.piece->start, piece.piece->end});
    request.push_back({temporary_path_for(piece.target), piece.piece->start, piece.piece->end});
  }
  // Held until the function returns, so the targets stay reserved while the finished temporaries
  // are renamed below.
  std::vector<TargetLocks::Hold> holds;
  if (!ledger_.hold_all(targets, holds)) {
    return false;
  }
  const CutWorker::Outcome outcome = worker->cut(cutting_.source, request, cutting_.stop);
  // Without a full answer no temporary is trusted: they are removed and the whole list is handed
  // on. A failure also keeps this worker from being asked again for the file, while a stop makes
  // the call return false.
  if (outcome.ending != CutWorker::Ending::Answered) {
    worker_failed_again_ = outcome.ending == CutWorker::Ending::Failed;
    for (const WorkerRequestPiece& piece : request) {
      _remove_if_exists(piece.temporary);
    }
    rest = all;
    return outcome.ending != CutWorker::Ending::Stopped;
  }
  // Judged by the source's own sound, which the pieces another child cut
  // may not have told this file's judge.
  const std::optional<SoundStream> sound = known_sound();
  for (std::size_t index = 0; index < all.size(); ++index) {
    const GroupPiece& piece = targets[index];
    const std::optional<WorkerPiece>& written = outcome.pieces[index];
    std::optional<PieceVerdict> verdict;
    // The length checked is the planned one: a piece from 10.0 to 14.5 must hold 4.5 seconds. A
    // piece the worker left out gets no verdict and is handed on below.
    if (written && worker_piece_check(*written, request[index].temporary,
                                      piece.end - piece.start) == PieceCheck::Whole) {
      verdict = judge_worker_piece(judge_.rule(), piece.start, piece.end, *written, sound);
    }
    if (!verdict || !verdict->inside) {
      _remove_if_exists(request[index].temporary);
      rest.push_back(all[index]);
      continue;
    }
    try {
      commit_temporary(request[index].temporary, piece.target);
    } catch (const UserError&) {
      // Earlier pieces already have their final names, so the cleanup starts at the one whose
      // rename failed and covers those not yet reached.
      for (std::size_t later = index; later < all.size(); ++later) {
        _remove_if_exists(request[later].temporary);
      }
      throw;
    }
    // Signalled after the rename, so a piece left for the later steps isn't counted here as well.
    if (cutting_.piece_cut_again) {
      cutting_.piece_cut_again();
    }
    ledger_.report(*all[index].piece, piece.target, CutResult::Written, *verdict);
  }
  return true;
}

}  // namespace mediasplit
