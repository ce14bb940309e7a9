/*
 * Checks the alignment of plain-text lines to a medium in both modes, using a reading whose line
 * times are known. The fixture has five sentences spoken once, compresses the result to MP3 and
 * shares the medium, times and transcript with its tests, which only read them. Pauses mode is
 * compared with direct calls to the speech analysis and line aligner, Words mode with the spoken
 * times. Making the reading runs espeak-ng and ffmpeg, so both must be on the search path.
 */
#include "subtitle/txt_alignment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/user_error.h"
#include "subtitle/line_alignment.h"
#include "subtitle/synthetic_reading.h"

namespace mediasplit {
namespace {

TEST(TxtAlignment, ModeNamesRoundTrip) {
  EXPECT_EQ(parse_align_mode("pauses"), AlignMode::Pauses);
  // Case and surrounding spaces are ignored, but a shortened name such as "word" is not accepted.
  EXPECT_EQ(parse_align_mode(" Words "), AlignMode::Words);
  EXPECT_EQ(parse_align_mode(""), std::nullopt);
  EXPECT_EQ(parse_align_mode("word"), std::nullopt);
  for (const AlignMode mode : {AlignMode::Pauses, AlignMode::Words}) {
    EXPECT_EQ(parse_align_mode(align_mode_name(mode)), mode);
  }
}

class TxtAlignmentOfAMedium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    // Each "|" becomes a pause of 0.6 s, longer than the 0.15 to 0.5 s between lines, so the
    // length of a silence alone does not tell where a line ends.
    const QStringList sentences = {"Yes.| I will bring the maps tomorrow.",
                                   "The train was late again,| so we walked to the office.",
                                   "Please close the window before you leave.", "No.",
                                   "Good night, and thank you for listening."};
    const testing::SyntheticReading wav = testing::make_synthetic_reading(
        QDir(dir_->path()), "reading", sentences, "en+f2", {0.2, 0.5, 0.15});
    // The copy keeps the times measured on the WAV; only its path is changed to the MP3.
    reading_ = new testing::SyntheticReading(wav);
    // The medium as people have it: compressed.
    reading_->path = QDir(dir_->path()).filePath("reading.mp3");
    testing::run_tool("ffmpeg",
                      {"-y", "-loglevel", "error", "-i", wav.path, "-b:a", "64k", reading_->path});
    for (const QString& sentence : sentences) {
      lines_ << testing::transcript_line(sentence);
    }
  }
  static void TearDownTestSuite() {
    delete reading_;
    delete dir_;
  }
  static inline QTemporaryDir* dir_ = nullptr;
  static inline testing::SyntheticReading* reading_ = nullptr;
  static inline QStringList lines_;
};

TEST_F(TxtAlignmentOfAMedium, PausesModeIsTheAlignmentToSpeechUnchanged) {
  const TxtAlignment aligned = align_txt_to_media(lines_, reading_->path, {});
  // Analysing the same MP3 that the aligner was given allows the results to be compared exactly,
  // without a tolerance.
  const testing::AnalysedRecording recording = testing::analyse_recording(reading_->path);
  EXPECT_EQ(aligned.lines, align_lines_to_speech(lines_, recording.analysis));
  EXPECT_EQ(aligned.scores, score_by_speaking_rate(aligned.lines));
  ASSERT_EQ(aligned.end_silence_ms.size(), aligned.lines.size());
  EXPECT_EQ(aligned.end_silence_ms.back(),
            _boundary_silence_ms(aligned.lines.back().end, recording.analysis.energies,
                                 recording.analysis.th, 30));
}

TEST_F(TxtAlignmentOfAMedium, WordsModeCoversEachLinesOwnSpeech) {
  TxtAlignmentOptions options;
  options.mode = AlignMode::Words;
  const TxtAlignment aligned = align_txt_to_media(lines_, reading_->path, options);
  ASSERT_EQ(aligned.lines.size(), reading_->spoken.size());
  ASSERT_EQ(aligned.scores.size(), reading_->spoken.size());
  ASSERT_EQ(aligned.end_silence_ms.size(), reading_->spoken.size());
  // The third line is followed by a pause of about 0.15 s, so with 50 ms allowed on both sides its
  // end may fall anywhere in a window of about 0.25 s. The last line has no next neighbour to
  // check.
  for (std::size_t i = 0; i < aligned.lines.size(); ++i) {
    // Its own speech inside (50 ms allowed), its neighbours' outside.
    EXPECT_LE(aligned.lines[i].start, reading_->spoken[i].start + 0.05) << i;
    EXPECT_GE(aligned.lines[i].end, reading_->spoken[i].end - 0.05) << i;
    if (i + 1 < aligned.lines.size()) {
      EXPECT_LE(aligned.lines[i].end, reading_->spoken[i + 1].start + 0.05) << i;
    }
    EXPECT_GE(aligned.scores[i].align_score, kDoubtfulAlignScore) << i;
    EXPECT_EQ(aligned.lines[i].text, lines_[qsizetype(i)]);
  }
}

TEST_F(TxtAlignmentOfAMedium, UnknownLanguageIsAUserError) {
  TxtAlignmentOptions options;
  options.mode = AlignMode::Words;
  options.language = "no-such-voice";
  EXPECT_THROW(align_txt_to_media(lines_, reading_->path, options), UserError);
}

TEST(TxtAlignment, MissingMediumIsAUserError) {
  QTemporaryDir dir;
  // The path lies in a new, empty directory, so the file cannot exist in either mode.
  for (const AlignMode mode : {AlignMode::Pauses, AlignMode::Words}) {
    TxtAlignmentOptions options;
    options.mode = mode;
    EXPECT_THROW(align_txt_to_media({"a line"}, dir.filePath("missing.mp3"), options), UserError);
  }
}

}  // namespace
}  // namespace mediasplit
