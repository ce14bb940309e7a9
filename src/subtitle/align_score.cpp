/*
 * Rates each line's speaking speed against the median of its file and turns the outcome into line
 * numbers and a translated log message. Scores stay in line order, because a doubtful line gets
 * its number from its position.
 */
#include "subtitle/align_score.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QStringList>

#include "subtitle/line_alignment_p.h"

namespace mediasplit {

double chars_per_second(const SubtitleItem& line) {
  const double length = line.end - line.start;
  return length > 0.0 ? _line_weight(line.text) / length : 0.0;
}

std::vector<LineScore> score_by_speaking_rate(const std::vector<SubtitleItem>& lines) {
  std::vector<LineScore> scores;
  scores.reserve(lines.size());
  std::vector<double> rates;
  for (const SubtitleItem& line : lines) {
    scores.push_back(LineScore{0.0, chars_per_second(line)});
    if (scores.back().chars_per_second > 0.0) {
      rates.push_back(scores.back().chars_per_second);
    }
  }
  // Without one measurable rate there is no median, so every score stays 0 and falls below the
  // default threshold.
  if (rates.empty()) {
    return scores;
  }
  // With an even count this is the upper middle: rates 4, 8, 10 and 20 give 10.
  const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
  std::nth_element(rates.begin(), middle, rates.end());
  const double median = *middle;
  for (LineScore& score : scores) {
    // Lines without a rate keep score 0, since log2 of 0 is infinite.
    if (score.chars_per_second > 0.0) {
      const double octaves = std::abs(std::log2(score.chars_per_second / median));
      // A rate of 15 against a median of 5 is 1.58 octaves off and scores 0.21.
      score.align_score = std::clamp(1.0 - octaves / 2.0, 0.0, 1.0);
    }
  }
  return scores;
}

std::vector<int> doubtful_lines(const std::vector<LineScore>& scores, double threshold) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i].align_score < threshold) {
      numbers.push_back(static_cast<int>(i) + 1);
    }
  }
  return numbers;
}

QString alignment_quality_message(const QString& file_name, const std::vector<int>& doubtful) {
  QStringList numbers;
  for (const int n : doubtful) {
    numbers << QString::number(n);
  }
  return QCoreApplication::translate("Subtitle", "[对齐质量] %1: %2 行可能未对齐（第 %3 行）")
      .arg(file_name)
      .arg(doubtful.size())
      .arg(numbers.join(QStringLiteral(", ")));
}

}  // namespace mediasplit
