#pragma once

// The steps of the alignment by words, each testable on its own.

#include <cstdint>

#include "subtitle/mfcc.h"
#include "subtitle/word_alignment.h"

namespace mediasplit {

// The transcript spoken by the synthesiser, as features: silence, line 1,
// silence, line 2, ..., silence. Frames are kMfccHopMs apart.
struct SynthesisTrack {
  std::vector<float> features;             // normalised, kMfccStride per frame
  std::vector<std::int64_t> speech_start;  // per line: its first frame
  std::vector<std::int64_t> speech_end;    // per line: past its last frame (> start)
  std::vector<std::int64_t> gap_middle;    // per line: the middle of the silence before it
  std::int64_t frame_count() const {
    return static_cast<std::int64_t>(features.size()) / kMfccStride;
  }
};

SynthesisTrack _synthesise_track(const QStringList& lines, const QString& language);

// Where the samples of a synthesised line speak: [first, last) in samples,
// the quiet lead-in and tail cut off. Empty when the line is silent.
std::pair<std::size_t, std::size_t> _speaking_part(const std::vector<std::int16_t>& samples,
                                                   int sample_rate);

// The best monotonic path from (0, 0) through `synth_frames` x `rec_frames`
// features, ending anywhere on the last synthesis frame: for each synthesis
// frame the recording frames it is matched to, how many, and how many of
// those match no better than the recording does on average (a cell costing
// 0.8 of its row's mean cost or more).
struct ChunkPath {
  std::vector<std::int64_t> first_rec;  // per synthesis frame
  std::vector<std::int64_t> last_rec;
  std::vector<std::int64_t> cells;
  std::vector<std::int64_t> unmatched;
};
// Synthesis frame i is matched within recording frames below
// slope * (i + 1) + slack.
ChunkPath _dtw_chunk(const float* synth, std::int64_t synth_frames, const float* rec,
                     std::int64_t rec_frames, std::size_t slope = 3, std::size_t slack = 500);

// Line scores from the share of unmatched cells on each line's stretch of
// the path. A line read from its own text has few (under 0.12 in a
// synthetic reading) and scores 1; 0.15 above the file's level (its median,
// taken as 0.05 to 0.2) scores 0.5, 0.25 above it 0. A line matched to speech
// that its text does not have, or squeezed between its neighbours, has many.
std::vector<double> _scores_from_unmatched(const std::vector<double>& shares);

// The time of the quietest analysis frame whose middle lies within `reach`
// seconds of [from, to] (either order), nearest to their middle on a tie:
// the frame's middle.
double _quietest_point(double from, double to, const std::vector<std::int64_t>& energies,
                       int frame_ms, double reach = 0.06);

}  // namespace mediasplit
