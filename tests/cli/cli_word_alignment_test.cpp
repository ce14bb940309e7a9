// A transcript cut by its words end to end: the written clips, found in their source, hold their
// lines.

#include <algorithm>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "subtitle/synthetic_reading.h"
#include "outputs/manifest_rows.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::SpokenLine;

// Synthesises a reading from each case's sentences, writes the matching transcript beside it, and
// has the CLI cut the reading by that transcript. The manifest supplies the row order, texts,
// scores and file names; each named clip is then located in the reading by its samples, which
// gives its times without relying on the manifest. Those times are compared with where the lines
// were spoken. A second run on the same input, aligned by pauses, must log the quality note that
// the run by words must not.
struct SpokenCase {
  const char* name;
  QStringList sentences;  // "|": a pause inside the line
  const char* voice;
};

// Where a written clip lies in its source: its first samples found there.
// The clip of a WAV is the source's own samples, so the match is exact.
std::optional<SubtitleItem> find_in_source(const std::vector<std::int16_t>& source,
                                           const QString& clip_path, double rate) {
  const std::vector<std::int16_t> clip = testing::read_wav_samples(clip_path);
  constexpr std::size_t kNeedle = 256;
  // The search compares 256 samples, so a shorter clip counts as not found and the iterator range
  // below stays within the clip.
  if (clip.size() < kNeedle) {
    return std::nullopt;
  }
  // The first match wins, so the clip's opening samples must not occur earlier in the source.
  const auto at = std::search(source.begin(), source.end(), clip.begin(), clip.begin() + kNeedle);
  if (at == source.end()) {
    return std::nullopt;
  }
  // Only the head is matched; the end follows from the clip's length. At a rate of 16000, a match
  // at sample 24000 of a clip of 32000 samples gives 1.5 to 3.5 seconds.
  const double start = static_cast<double>(at - source.begin()) / rate;
  return SubtitleItem{start, start + static_cast<double>(clip.size()) / rate, QString()};
}

class CliWordAlignment : public ::testing::TestWithParam<SpokenCase> {};

TEST_P(CliWordAlignment, EveryClipHoldsItsOwnLineAndNoOther) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const SpokenCase& c = GetParam();
  const testing::SyntheticReading reading = testing::make_synthetic_reading(
      QDir(dir.path()), "talk", c.sentences, QString::fromLatin1(c.voice), {0.15, 0.8, 0.3, 0.55});
  QStringList lines;
  for (const QString& sentence : c.sentences) {
    // These lines serve twice: as the transcript given to the CLI and as the texts expected in the
    // manifest, in the same order.
    lines << testing::transcript_line(sentence);
  }
  testing::write_text_file(dir.filePath("talk.txt"), (lines.join('\n') + '\n').toUtf8());

  const CliResult result =
      testing::run_cli({"-m", "subtitle_items", "--cue-file", dir.filePath("talk.txt"), "--align",
                        "words", "--manifest", "-o", dir.filePath("out"), reading.path});
  ASSERT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
  EXPECT_FALSE(result.out.contains(QStringLiteral("[对齐质量]"))) << result.out.toStdString();

  QFile manifest(dir.filePath("out/split_output/metadata.csv"));
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
  const std::vector<ManifestRow> rows =
      manifest_rows_from_text(QString::fromUtf8(manifest.readAll()));
  // Stops here on a mismatch, because the loop below indexes the lines by row number.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(lines.size()));

  const std::vector<std::int16_t> source = testing::read_wav_samples(reading.path);
  // Derived from the reading itself, so that clip times share the seconds of the spoken times:
  // 160000 samples over 10 seconds give 16000.
  const double rate = static_cast<double>(source.size()) / reading.duration;
  std::vector<SubtitleItem> clips;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].text, lines[static_cast<qsizetype>(i)]) << i;
    // Must be an assertion that ends the test, since the next check dereferences the score.
    ASSERT_TRUE(rows[i].score.has_value()) << i;
    EXPECT_GE(rows[i].score->align_score, kDoubtfulAlignScore) << i;
    const std::optional<SubtitleItem> found =
        find_in_source(source, dir.filePath("out/split_output/" + rows[i].file_name), rate);
    ASSERT_TRUE(found.has_value()) << rows[i].file_name.toStdString();
    clips.push_back(*found);
  }
  // Lists clip times against spoken times, numbered from 1, to explain a failure of the count
  // below.
  QString described;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    described += QString::asprintf("%zu clip %.3f-%.3f spoken %.3f-%.3f\n", i + 1, clips[i].start,
                                   clips[i].end, reading.spoken[i].start, reading.spoken[i].end);
  }
  // A handful of lines: every one of them, which is the 95 % of a long reading.
  EXPECT_EQ(testing::lines_in_own_piece(clips, reading.spoken), static_cast<int>(clips.size()))
      << described.toStdString();

  // By pauses, the pauses inside lines mislead the alignment, and the log says so.
  const CliResult by_pauses =
      testing::run_cli({"-m", "subtitle_items", "--cue-file", dir.filePath("talk.txt"), "--align",
                        "pauses", "-o", dir.filePath("pauses"), reading.path});
  // A doubtful alignment is reported in the log only; the run still has to succeed.
  ASSERT_EQ(by_pauses.exit_code, 0) << by_pauses.err.toStdString();
  EXPECT_TRUE(by_pauses.out.contains(QStringLiteral("[对齐质量] talk.wav: ")))
      << by_pauses.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Readings, CliWordAlignment,
    ::testing::Values(
        SpokenCase{"english",
                   {"Yes.| I will bring the maps and the tickets tomorrow.",
                    "The morning train was late again,| so we walked to the office.", "No.",
                    "My sister keeps three cats,| two dogs,| and a very old parrot.",
                    "Please close the window before you leave the room."},
                   "en+f2"},
        SpokenCase{
            "mandarin",
            {"好。| 我明天把地图和车票带来。", "今天早上的火车又晚点了，| 我们只好走路去办公室。",
             "好", "我们需要牛奶、| 鸡蛋、| 黄油和一袋面粉。", "晚安，谢谢大家的收听。"},
            "cmn-latn-pinyin+f2"}),
    [](const ::testing::TestParamInfo<SpokenCase>& param_info) {
      // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
      // and underscores.
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace mediasplit
