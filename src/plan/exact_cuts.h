// Whether each video piece is stream-copied or re-encoded to start where it was planned.
#pragma once

#include "media/child_control.h"
#include "media/keyframes.h"
#include "plan/file_plan.h"
#include "plan/split_settings.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace mediasplit {

// How one piece of a source is cut: a stream copy, which starts at the
// keyframe at or before the planned start, or a re-encode at the planned times.
enum class PieceCut { Copy, Reencode };

// The choice for a piece from `start` to `end`, given the video's sorted
// keyframe times. `Auto` copies when that keyframe lies at most
// max(0.1 s, 10 % of the planned length) before the start, so that a copy
// adds only a sliver of the piece before; `Always` re-encodes every piece
// that does not start on a keyframe; `Never` copies. A start before the first
// keyframe counts as on it: the video shows nothing earlier.
PieceCut choose_piece_cut(std::span<const double> keyframes, double start, double end,
                          ExactMode mode);

// How the pieces of one source are cut.
struct PieceCutChoice {
  std::vector<PieceCut> cuts;  // per piece, in order
  // The video's keyframe times (seconds as "-ss" counts them), when they
  // were listed: copies that start on them may share one read.
  std::optional<std::vector<double>> keyframes;
};

// The choice for every piece of `source`, in order. Only a source with a
// video stream (cover art aside) has its keyframes listed, and only when
// `mode` is not `Never`; every other piece is copied. A source in an audio
// container (".mp3", ".m4a", ".flac" …) is not looked at. Throws UserError when
// the listing fails or is stopped. `listed`: the keyframes when a probe
// already read them, so that they are not listed again.
PieceCutChoice choose_piece_cuts(const QString& source, std::span<const PlannedPiece> pieces,
                                 ExactMode mode, const ChildControl& control,
                                 const KeyframeListing* listed = nullptr);

}  // namespace mediasplit
