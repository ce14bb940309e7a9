// Decides per piece whether a stream copy starts close enough to its keyframe or must re-encode.
#include "plan/exact_cuts.h"

#include "media/keyframes.h"
#include "media/path_names.h"
#include "media/time_values.h"

#include <algorithm>

namespace mediasplit {

namespace {

// A copy that starts this much early, or less, is taken as it is.
double allowed_early_start(double planned_length) {
  return std::max(0.1, 0.1 * planned_length);
}

}  // namespace

PieceCut choose_piece_cut(std::span<const double> keyframes, double start, double end,
                          ExactMode mode) {
  if (mode == ExactMode::Never || keyframes.empty()) {
    return PieceCut::Copy;
  }
  // The last keyframe at or before the start (within the tolerance).
  const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), start + kTimeTolerance);
  if (after == keyframes.begin()) {
    return PieceCut::Copy;
  }
  const double early_by = start - *std::prev(after);
  const double allowed = kTimeTolerance +
                         (mode == ExactMode::Always ? 0.0 : allowed_early_start(end - start));
  return early_by <= allowed ? PieceCut::Copy : PieceCut::Reencode;
}

PieceCutChoice choose_piece_cuts(const QString& source, std::span<const PlannedPiece> pieces,
                                 ExactMode mode, const ChildControl& control,
                                 const KeyframeListing* listed) {
  PieceCutChoice choice{std::vector<PieceCut>(pieces.size(), PieceCut::Copy), std::nullopt};
  if (mode == ExactMode::Never || pieces.empty() || is_audio_container(source)) {
    return choice;
  }
  choice.keyframes = listed != nullptr ? *listed : list_keyframe_times(source, control);
  if (!choice.keyframes) {
    return choice;  // audio only: a copy is exact to one audio frame
  }
  std::transform(pieces.begin(), pieces.end(), choice.cuts.begin(),
                 [&](const PlannedPiece& piece) {
                   return choose_piece_cut(*choice.keyframes, piece.start, piece.end, mode);
                 });
  return choice;
}

}  // namespace mediasplit
