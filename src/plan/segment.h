// One planned piece of a medium: its times, and the label the subtitle method gives it.
#pragma once

#include <optional>

#include <QString>

#include "subtitle/align_score.h"

namespace mediasplit {

// One planned piece of a medium. Only the subtitle method labels its pieces
// (with the cue's text or the text line), and the label names the piece.
struct Segment {
  double start = 0.0;
  double end = 0.0;
  std::optional<QString> label;
  // Lines aligned to speech only: how long the quiet stretch is that the
  // piece's end falls in, in ms (0: the end cuts through speech).
  std::optional<int> boundary_silence_ms = std::nullopt;
  // Lines of a plain text only: how well the line fits where it was placed.
  std::optional<LineScore> score = std::nullopt;

  friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace mediasplit
