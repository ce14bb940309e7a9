// The account of one file's cut pieces, shared by every way of cutting them.
#pragma once

#include <optional>
#include <vector>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "media/child_registry.h"
#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/user_error.h"
#include "engine/piece_check.h"
#include "engine/piece_cutting.h"
#include "engine/target_locks.h"

namespace mediasplit {

// What every cut of one file's pieces goes through: the run's stop, the
// holds on their targets, and the account of each piece over or failed.
class CutLedger {
 public:
  explicit CutLedger(const PieceCutting& cutting) : cutting_(cutting) {}

  bool stopped() const { return cutting_.stop != nullptr && cutting_.stop->load(); }
  // The program is ending its children: a failure now is no fault of the
  // pieces, and nothing more is started.
  bool closing() const {
    return cutting_.control.children != nullptr && cutting_.control.children->closed();
  }

  // Holds every target, in one order for every group so that two runs
  // never wait on each other; false when a stop ended the wait.
  bool hold_all(const std::vector<GroupPiece>& targets, std::vector<TargetLocks::Hold>& holds);

  // One piece's own cut. A piece that fails is noted and the file goes on
  // with the next one; the file fails at its end, naming the pieces.
  template <typename Cut>
  std::optional<CutResult> single_cut(const GroupPiece& piece, Cut&& cut) {
    try {
      return cut();
    } catch (const UserError& error) {
      if (closing()) {
        throw;
      }
      failures_ << QStringLiteral("%1: %2").arg(QFileInfo(piece.target).fileName(),
                                                error.message());
      return std::nullopt;
    }
  }

  void report(const PlannedPiece& piece, const QString& target, CutResult result,
              const PieceVerdict& verdict);

  int done() const { return done_; }
  const QStringList& failures() const { return failures_; }

 private:
  const PieceCutting& cutting_;
  int done_ = 0;
  QStringList failures_;  // "name: reason" of each piece that could not be cut
};

}  // namespace mediasplit
