#pragma once

#include <QString>
#include <optional>

namespace mediasplit {

// One planned piece of a medium. Only the subtitle method labels its pieces
// (with the cue's text or the text line), and the label names the piece.
struct Segment {
  double start = 0.0;
  double end = 0.0;
  std::optional<QString> label;

  friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace mediasplit
