// The silence method: pieces that end in the middle of each long enough silence.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "media/child_control.h"
#include "plan/segment.h"
#include "plan/split_settings.h"
#include "plan/subtitle_method.h"

namespace mediasplit {

// Frames of this length are measured: fine enough that a cut lands well
// inside a half-second silence, coarse enough that an hour is 360,000 frames.
inline constexpr int kSilenceFrameMs = 10;

// The three entries of the method, read as numbers.
struct SilenceRule {
  double min_silence_s = 0.5;  // shorter quiet stretches are pauses inside a piece
  double silence_db = -35.0;   // frames under this RMS level (dBFS) are quiet
  double min_piece_s = 1.0;    // shorter pieces join a neighbour

  friend bool operator==(const SilenceRule&, const SilenceRule&) = default;
};

// The rule the settings' entry texts give (an empty text takes the default).
// Throws UserError for a text that does not read or a value out of range.
SilenceRule silence_rule(const SplitSettings& settings);

// The plan over measured frame energies (mean square of 16-bit samples, one
// per `frame_ms`): leading and trailing silence dropped, a cut in the middle
// of every inner silence of at least `min_silence_s`, then each piece shorter
// than `min_piece_s` joined to the neighbour across the shorter of its
// silences. Times rounded to 6 decimals. Throws UserError when no frame is
// above the level.
std::vector<Segment> _cut_at_silences(const std::vector<std::int64_t>& energies, int frame_ms,
                                      double duration, const SilenceRule& rule);

// The plan of "silence" for one medium: ffmpeg streams its audio into the
// analysis; posts its log line through `log`. Throws UserError.
std::vector<Segment> plan_silence_segments(const QString& media_path, const SplitSettings& settings,
                                           const LogSink& log, const ChildControl& control = {});

}  // namespace mediasplit
