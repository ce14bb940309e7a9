// The account of one file's cut pieces: the holds on their targets and the report of each.
#include "engine/cut_ledger.h"

#include <algorithm>
#include <utility>

namespace mediasplit {

bool CutLedger::hold_all(const std::vector<GroupPiece>& targets,
                         std::vector<TargetLocks::Hold>& holds) {
  std::vector<QString> sorted;
  for (const GroupPiece& piece : targets) {
    sorted.push_back(piece.target);
  }
  // Plan order may differ between groups: one listing b, a and another listing a, b both ask for a
  // first.
  std::sort(sorted.begin(), sorted.end());
  for (const QString& target : sorted) {
    std::optional<TargetLocks::Hold> hold = cutting_.hold_target(target);
    if (!hold) {
      // Holds gained before the stop stay in `holds`, so the caller still owns them.
      return false;
    }
    holds.push_back(std::move(*hold));
  }
  return true;
}

void CutLedger::report(const PlannedPiece& piece, const QString& target, CutResult result,
                       const PieceVerdict& verdict) {
  std::optional<RealTimes> real;
  // One measured end alone is dropped, and a result other than Written passes no times even when
  // the verdict has both.
  if (result == CutResult::Written && verdict.real_start && verdict.real_end) {
    real = RealTimes{*verdict.real_start, *verdict.real_end};
  }
  cutting_.piece_finished(piece, target, result, real);
  // Counts any result reported, not just Written; a piece that single_cut() noted as failed adds
  // nothing here by itself.
  ++done_;
}

}  // namespace mediasplit
