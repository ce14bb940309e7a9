// Cuts again a written piece that fell outside its source's contract.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "media/child_control.h"
#include "media/cut_worker.h"
#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/piece_look.h"
#include "media/probe_helper.h"
#include "plan/exact_cuts.h"
#include "engine/cut_ledger.h"
#include "engine/piece_check.h"
#include "engine/piece_cutting.h"

namespace mediasplit {

struct PlannedPiece;

// A piece whose written copy fell outside its contract, to be cut again.
struct CutAgain {
  const PlannedPiece* piece;
  QString target;
};

// Whether a piece the worker wrote is whole: its packets as the muxer's
// count, and the sound it holds as a read-back would find it.
PieceCheck worker_piece_check(const WorkerPiece& written, const QString& temporary,
                              double planned_seconds);

// A piece decoded and trimmed at its planned start: its real times are
// taken, and it is kept, as no other path cuts it closer.
void expect_trimmed(ContractJudge& judge, const GroupPiece& piece);

// Cuts again, at their planned times, the pieces of one file whose written
// copy fell outside their contract, and reports them to the file's ledger.
class PieceRecutter {
 public:
  // `frame_lead`: the cutter's, known before its first cut (see
  // run_ffmpeg_cut()).
  PieceRecutter(const PieceCutting& cutting, ContractJudge& judge, const ChildControl& control,
                const std::optional<double>& frame_lead, CutLedger& ledger)
      : cutting_(cutting),
        judge_(judge),
        control_(control),
        frame_lead_(frame_lead),
        ledger_(ledger) {}

  // A piece whose look fell outside its contract was removed (its cut
  // reports it as holding nothing): it is cut again here, its target free
  // again, unless a stop came first; sound of a source without video, with
  // `later`, is left there to be cut again with the others. Its result;
  // nothing when it is not over here.
  std::optional<CutResult> recut(const PlannedPiece& piece, const QString& target,
                                 std::vector<CutAgain>* later);

  // Cuts a piece whose written copy fell outside its contract again, at its
  // planned times, its target held: video re-encoded (unless the user
  // forbade it, when no copy is judged), sound decoded, trimmed and encoded
  // again with its codec. Kept with what it holds: nothing cuts it better.
  // Nothing when it failed (noted).
  std::optional<CutResult> cut_again(const PlannedPiece& piece, const QString& target);

  // Cuts the sound pieces `again` (in plan order, each outside its contract)
  // once more, decoded in one child and each trimmed and encoded again with
  // the source's codec: many pieces of a pass cost one read. Pieces it cannot
  // take are cut one by one. False when a stop ended the wait for a target.
  bool cut_sound_again(const std::vector<CutAgain>& all);

 private:
  // The source's sound as the judge knows it, else as the helper or ffprobe
  // tells it (a piece the worker wrote is cut again before any look).
  std::optional<SoundStream> known_sound();

  // The worker copies sound from the frames that prime its decoder, which
  // an ffmpeg copy can't: the pieces of `all` it writes inside their
  // contract take their names; the others are left in `rest`. Without a
  // worker of the run's, one is started for this file's pieces. False when a
  // stop ended the wait for a target.
  bool copy_again_with_worker(const std::vector<CutAgain>& all, std::vector<CutAgain>& rest);

  const PieceCutting& cutting_;
  ContractJudge& judge_;
  const ChildControl& control_;  // the cutting's, with the judge
  const std::optional<double>& frame_lead_;
  CutLedger& ledger_;
  std::optional<DemuxerSeek> demuxer_seek_;  // read at the first re-encode of a copy
  // The worker started for this file's pieces that are cut again, when the
  // run has none, and the child it runs in; ended with the file.
  std::optional<ProbeHelper> own_helper_;
  std::optional<CutWorker> own_worker_;
  bool worker_failed_again_ = false;
};

}  // namespace mediasplit
