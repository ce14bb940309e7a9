#include "subtitle/align_score.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "subtitle/line_alignment.h"
#include "subtitle/synthetic_reading.h"

namespace mediasplit {
namespace {

TEST(AlignScore, CharsPerSecondCountsNoWhiteSpace) {
  EXPECT_DOUBLE_EQ(chars_per_second({1.0, 3.0, "ab cd"}), 2.0);
  EXPECT_DOUBLE_EQ(chars_per_second({0.0, 2.0, QString::fromUtf8("今天　天气")}), 2.0);
  EXPECT_EQ(chars_per_second({2.0, 2.0, "empty piece"}), 0.0);
}

TEST(AlignScore, SpeakingRateFarFromTheMedianScoresLow) {
  struct Case {
    const char* quirk;
    double length;  // seconds for a 10-character line
    double expected;
  } cases[] = {
      {"at the median rate", 2.0, 1.0},   {"twice as fast", 1.0, 0.5},
      {"half as fast", 4.0, 0.5},         {"four times as fast", 0.5, 0.0},
      {"eight times as slow", 16.0, 0.0}, {"a little slower", 2.0 * std::sqrt(2.0), 0.75},
  };
  for (const Case& c : cases) {
    // Three lines at 5 characters per second set the median.
    const std::vector<SubtitleItem> lines = {{0.0, 2.0, "0123456789"},
                                             {2.0, 4.0, "0123456789"},
                                             {4.0, 6.0, "0123456789"},
                                             {6.0, 6.0 + c.length, "0123456789"}};
    const std::vector<LineScore> scores = score_by_speaking_rate(lines);
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_DOUBLE_EQ(scores[0].align_score, 1.0) << c.quirk;
    EXPECT_NEAR(scores[3].align_score, c.expected, 1e-9) << c.quirk;
    EXPECT_DOUBLE_EQ(scores[3].chars_per_second, 10.0 / c.length) << c.quirk;
  }
  EXPECT_TRUE(score_by_speaking_rate({}).empty());
  // A piece without length has no rate: it scores 0 and sets no median.
  const std::vector<LineScore> squeezed =
      score_by_speaking_rate({{0.0, 1.0, "abc"}, {1.0, 1.0, "abc"}});
  EXPECT_DOUBLE_EQ(squeezed[0].align_score, 1.0);
  EXPECT_DOUBLE_EQ(squeezed[1].align_score, 0.0);
}

TEST(AlignScore, DoubtfulLinesAndTheirLogLine) {
  const std::vector<LineScore> scores = {{0.9, 5}, {0.49, 30}, {0.5, 5}, {0.0, 60}};
  EXPECT_EQ(doubtful_lines(scores), (std::vector<int>{2, 4}));
  EXPECT_EQ(doubtful_lines(scores, 0.95), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(alignment_quality_message(QString::fromUtf8("第一课.mp3"), {2, 4}),
            QString::fromUtf8("[对齐质量] 第一课.mp3: 2 行可能未对齐（第 2, 4 行）"));
}

// A reading whose pauses inside lines are longer than some between lines: the
// pause alignment hands lines to the wrong spans, and the rate shows it.
TEST(AlignScore, MisalignedReadingByPausesIsFlagged) {
  const QStringList sentences = {
      "Yes.| I will bring the maps and the tickets tomorrow morning.",
      "The train was late,| so we walked.",
      "Oh,| that is a lovely garden,| full of roses,| lilies,| and tall sunflowers.",
      "No.",
      "Please close the window before you leave the room tonight.",
      "Well,| after dinner,| we played cards,| and then,| we slept.",
      "Turn left at the old church.",
      "Good night,| and thank you,| all of you,| for listening."};
  QTemporaryDir dir;
  const testing::SyntheticReading reading = testing::make_synthetic_reading(
      QDir(dir.path()), "misaligned", sentences, "en", {0.2, 0.15, 0.25}, 0.7);
  const SpeechAnalysis analysis = testing::analyse_recording(reading.path).analysis;
  QStringList lines;
  for (const QString& sentence : sentences) {
    lines << testing::transcript_line(sentence);
  }
  const std::vector<SubtitleItem> pieces = align_lines_to_speech(lines, analysis);
  // The reading is misaligned: some line's piece misses its speech by far.
  int missed = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    missed += std::abs(pieces[i].start - reading.spoken[i].start) > 0.5 ||
                      std::abs(pieces[i].end - reading.spoken[i].end) > 0.5
                  ? 1
                  : 0;
  }
  ASSERT_GT(missed, 0);
  const std::vector<int> doubtful = doubtful_lines(score_by_speaking_rate(pieces));
  // Most of the misplaced lines are too fast or too slow for the file's rate.
  EXPECT_GE(doubtful.size() * 2, std::size_t(missed));
}

}  // namespace
}  // namespace mediasplit
