// The plan of a plain-text cue file in both alignment modes, on a spoken
// reading: the pieces, the log lines and the alignment quality line.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "subtitle/synthetic_reading.h"
#include "plan/subtitle_method.h"

namespace mediasplit {
namespace {

// Plans one synthetic spoken reading in each alignment mode and checks the pieces and log lines
// that come out. The suite setup creates the reading and its text once, and both tests go through
// plan(), which gathers the log. The pause result is held against the pause alignment called
// directly, the word result against the reading's own speech times.
class TxtPlanModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    // The reader pauses inside lines for longer than between some of them.
    const QStringList sentences = {"Yes.| I will bring the maps and the tickets tomorrow.",
                                   "The train was late,| so we walked.",
                                   "Oh,| that is a lovely garden,| full of roses,| and lilies.",
                                   "No.",
                                   "Please close the window before you leave the room.",
                                   "Well,| after dinner,| we played cards,| and then we slept."};
    reading_ = new testing::SyntheticReading(testing::make_synthetic_reading(
        QDir(dir_->path()), "talk", sentences, "en", {0.2, 0.15, 0.25}, 0.7));
    // The text goes beside the audio under the same base name. plan() passes no text path, yet the
    // expected log lines name talk.txt.
    QStringList lines;
    for (const QString& sentence : sentences) {
      lines << testing::transcript_line(sentence);
    }
    QFile txt(QDir(dir_->path()).filePath("talk.txt"));
    ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
    txt.write((lines.join('\n') + '\n').toUtf8());
  }
  // The reading goes before the folder, whose destructor deletes the files on disk.
  static void TearDownTestSuite() {
    delete reading_;
    delete dir_;
  }

  std::vector<Segment> plan(AlignMode mode) {
    TxtAlignmentOptions align;
    align.mode = mode;
    return plan_subtitle_segments(
        reading_->path, reading_->duration, {}, [&](const QString& line) { log_ << line; }, {},
        align);
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline testing::SyntheticReading* reading_ = nullptr;
  // Unlike the static reading, this starts empty for each test because gtest builds a new fixture
  // object, so exact line counts hold.
  QStringList log_;
};

TEST_F(TxtPlanModes, PausesModeDriftsAndSaysSo) {
  const std::vector<Segment> segments = plan(AlignMode::Pauses);
  ASSERT_EQ(segments.size(), reading_->spoken.size());
  // The same pieces as the pause alignment alone, each with its score.
  std::vector<Segment> unscored = segments;
  for (Segment& segment : unscored) {
    EXPECT_TRUE(segment.score.has_value());
    segment.score.reset();
  }
  EXPECT_EQ(unscored,
            build_segments_from_txt_vad(reading_->path, QDir(dir_->path()).filePath("talk.txt")));
  // Fatal, since both entries are indexed next.
  ASSERT_EQ(log_.size(), 2) << log_.join('\n').toStdString();
  EXPECT_EQ(log_[0], QStringLiteral("[字幕分割-TXT停顿对齐] talk.wav 使用: talk.txt，共 6 段"));
  EXPECT_TRUE(log_[1].startsWith(QStringLiteral("[对齐质量] talk.wav: "))) << log_[1].toStdString();
  EXPECT_TRUE(log_[1].contains(QStringLiteral(" 行可能未对齐（第 "))) << log_[1].toStdString();
}

TEST_F(TxtPlanModes, WordsModePlacesEveryLineOnItsSpeech) {
  const std::vector<Segment> segments = plan(AlignMode::Words);
  ASSERT_EQ(segments.size(), reading_->spoken.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Silence around a line may go to either neighbour, but speech may be clipped by at most 0.05
    // s. With speech at 1.0-2.0 s and the next line from 2.3 s, the shared boundary must lie
    // between 1.95 and 2.35 s.
    EXPECT_LE(segments[i].start, reading_->spoken[i].start + 0.05) << i;
    EXPECT_GE(segments[i].end, reading_->spoken[i].end - 0.05) << i;
    if (i + 1 < segments.size()) {
      EXPECT_EQ(segments[i].end, segments[i + 1].start) << i;
      EXPECT_LE(segments[i].end, reading_->spoken[i + 1].start + 0.05) << i;
    }
    EXPECT_TRUE(segments[i].boundary_silence_ms.has_value());
  }
  // No doubt, so no quality line.
  EXPECT_EQ(log_,
            QStringList{QStringLiteral("[字幕分割-TXT文字对齐] talk.wav 使用: talk.txt，共 6 段")});
}

}  // namespace
}  // namespace mediasplit
