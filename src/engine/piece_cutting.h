// Cuts one file's planned pieces with as few ffmpeg children as the limits allow.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>

#include <QString>

#include "media/child_control.h"
#include "media/media_ops.h"
#include "plan/split_settings.h"
#include "engine/target_locks.h"

namespace mediasplit {

class CutWorker;
struct PlannedPiece;

// Where a written piece really lies in its source, as read back from it.
struct RealTimes {
  double start = 0.0;
  double end = 0.0;
};

// A piece another child has already cut: written (with its real times,
// where its clock told them), or removed as outside its contract in the
// way every ffmpeg copy of it would be.
struct EarlierCut {
  QString target;
  CutResult result = CutResult::Written;
  std::optional<RealTimes> real;
  bool copy_falls_short = false;  // see PieceVerdict::copy_falls_short
};

// What cutting one file's pieces needs of the file and its run.
struct PieceCutting {
  QString source;
  bool per_piece = false;  // one child per piece, no groups
  ChildControl control;    // for every cut child
  // Stream-copies pieces in one read of the source when set; what it cannot
  // write goes to ffmpeg. Ignored with `per_piece`.
  CutWorker* worker = nullptr;
  // Copies again the pieces an ffmpeg copy left outside their contract,
  // when `worker` is not set (the thread's; null: one of the file's own).
  CutWorker* again_worker = nullptr;
  const std::atomic<bool>* stop = nullptr;  // checked before each child
  // A video source's keyframe times, sorted, when they were listed: copies
  // that start on them may share one read. Empty otherwise.
  std::span<const double> keyframes;
  // Whether those copies may share one pass of the segment muxer: only when
  // the frames are stored in the order they play. With B-frames, the sound
  // stored after a keyframe but played before it would go to the next piece.
  bool video_passes = false;
  // How early a video copy's first picture may show; with Never, no video
  // piece is cut again, whatever its copy holds.
  ExactMode exact = ExactMode::Auto;
  std::optional<double> source_end;  // the source's probed length
  // The target to write for a planned one, chosen again right before the
  // cut (the file system may have changed since planning).
  std::function<QString(const QString& planned_target)> final_target;
  // Holds a target against other runs (an empty hold when no other run
  // can write there); nothing when a stop ended the wait.
  std::function<std::optional<TargetLocks::Hold>(const QString& target)> hold_target;
  // A piece is over: written (with its real times, when its clock told
  // them), or skipped as too short.
  std::function<void(const PlannedPiece& piece, const QString& target, CutResult result,
                     const std::optional<RealTimes>& real)>
      piece_finished;
  // A written piece fell outside its contract and is cut again (optional).
  std::function<void()> piece_cut_again;
  // One per planned piece when another child cut them all (empty: none):
  // those written are reported as they are, those that fell short are cut
  // again at once, with no other ffmpeg copy.
  std::span<const EarlierCut> earlier;
};

// Cuts `pieces` in plan order: copies through the worker when there is one,
// else (or when it fails on this source) with as few ffmpeg children as the command-line
// limit and the size of a group allow; pieces marked reencode go one by
// one through run_ffmpeg_reencode_cut. A group that fails leaves nothing and its
// pieces are cut one by one, so that a failure reads as with single cuts.
// Every piece is read back before it takes its name and judged against the
// contract of its source: one outside it is removed and cut again at its
// planned times (video re-encoded, sound decoded, trimmed and encoded again).
// Returns how many pieces are over; fewer than planned after a stop.
// Throws UserError as run_ffmpeg_cut does.
int cut_planned_pieces(std::span<const PlannedPiece> pieces, const PieceCutting& cutting);

}  // namespace mediasplit
