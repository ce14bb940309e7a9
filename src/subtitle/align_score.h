// How well each aligned line fits where it was placed: a score and a speaking rate.
#pragma once

#include <vector>

#include <QString>

#include "subtitle/cue_readers.h"

namespace mediasplit {

// One line's fit: `align_score` from 0 (surely misplaced) to 1, and the
// line's characters (white space not counted) per second of its piece.
struct LineScore {
  double align_score = 0.0;
  double chars_per_second = 0.0;

  friend bool operator==(const LineScore&, const LineScore&) = default;
};

// Lines scoring below this are reported as possibly misaligned.
inline constexpr double kDoubtfulAlignScore = 0.5;

// Characters per second of a piece; 0 for a piece without length.
double chars_per_second(const SubtitleItem& line);

// The score of an alignment by pauses, which has nothing but the timing to go
// by: a line spoken at the file's median rate scores 1, one at twice or half
// that rate 0.5, four times or a quarter 0. Lines placed on the wrong speech
// come out far too fast or too slow.
std::vector<LineScore> score_by_speaking_rate(const std::vector<SubtitleItem>& lines);

// 1-based numbers of the lines scoring below `threshold`, in order.
std::vector<int> doubtful_lines(const std::vector<LineScore>& scores,
                                double threshold = kDoubtfulAlignScore);

// The log line for a file with doubtful lines:
// "[对齐质量] <file name>: N 行可能未对齐（第 a, b, c 行）".
QString alignment_quality_message(const QString& file_name, const std::vector<int>& doubtful);

}  // namespace mediasplit
