// mediasplit-cli -m silence: its options, its plan and a real run with a manifest.

#include <variant>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli/cli_options.h"
#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

// Four 1 s tones, 1.5 s of silence between them.
QString four_bursts() {
  // mod(t,2.5) starts again every 2.5 s and lt(...,1) lets the tone through for the first second
  // of each turn: 0-1, 2.5-3.5, 5-6 and 7.5-8.5 s. The last 1.5 s up to 10 s are silent as well.
  // The commas inside the expression are escaped because ffmpeg would otherwise take them as
  // separators between filters.
  return testing::test_media(
      "bursts_4x1s_10s.wav",
      {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac",
       "1"});
}

TEST(CliSilence, OptionsTakeDefaultsAndGivenTexts) {
  // std::get throws if the parser returned its other alternative, so refused options fail the test
  // here.
  const auto defaults =
      std::get<CliOptions>(parse_cli_options({"mediasplit-cli", "-m", "silence", "a.mp3"}, 2));
  EXPECT_EQ(defaults.settings.split_method, SplitMethod::Silence);
  // The settings hold these numbers as text; whether a text reads as a number is decided later,
  // for each file.
  EXPECT_EQ(defaults.settings.min_silence_text, "0.5");
  EXPECT_EQ(defaults.settings.silence_db_text, "-35");
  EXPECT_EQ(defaults.settings.min_piece_text, "1.0");
  const auto given = std::get<CliOptions>(
      parse_cli_options({"mediasplit-cli", "-m", "silence", "--min-silence", "2", "--silence-db",
                         "-50", "--min-piece", "3", "a.mp3"},
                        2));
  EXPECT_EQ(given.settings.min_silence_text, "2");
  EXPECT_EQ(given.settings.silence_db_text, "-50");
  EXPECT_EQ(given.settings.min_piece_text, "3");
}

TEST(CliSilence, PlanCutsInTheMiddleOfEachSilence) {
  QTemporaryDir dir;
  const QString medium = testing::copy_medium(four_bursts(), dir.path(), "talk.wav");
  const testing::CliResult result = testing::run_cli({"--plan", "-m", "silence", medium});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  ASSERT_EQ(result.out_lines.size(), 1);
  const QJsonObject plan = QJsonDocument::fromJson(result.out_lines[0].toUtf8()).object();
  const QJsonArray segments = plan.value("segments").toArray();
  // The size must be certain before the loop, since cuts holds the bounds of just four pieces.
  ASSERT_EQ(segments.size(), 4) << result.out.toStdString();
  // The inner cuts are the middles of the silences 1-2.5, 3.5-5 and 6-7.5 s, for example (1 + 2.5)
  // / 2 = 1.75. The last bound is the end of the fourth tone at 8.5 s, not the end of the file at
  // 10 s, so the closing silence belongs to no piece.
  const double cuts[] = {0.0, 1.75, 4.25, 6.75, 8.5};
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QJsonObject segment = segments[i].toObject();
    EXPECT_NEAR(segment.value("start").toDouble(), cuts[i], 0.03) << i;
    // Each end is the start of the next piece, so the pieces join without a gap or an overlap.
    EXPECT_NEAR(segment.value("end").toDouble(), cuts[i + 1], 0.03) << i;
    EXPECT_TRUE(
        segment.value("target").toString().endsWith(QStringLiteral("talk_part%1.wav").arg(i + 1)));
  }

  // An entry that does not read fails the file, not the usage.
  const testing::CliResult bad =
      testing::run_cli({"--plan", "-m", "silence", "--min-silence", "abc", medium});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.out.contains("abc") || bad.err.contains("abc")) << bad.err.toStdString();
}

TEST(CliSilence, RunWritesThePiecesAndTheirManifest) {
  QTemporaryDir dir;
  const QString medium = testing::copy_medium(four_bursts(), dir.path(), "talk.wav");
  const testing::CliResult result = testing::run_cli({"-m", "silence", "--manifest", medium});
  ASSERT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
  const QDir out(dir.filePath("split_output"));
  for (int i = 1; i <= 4; ++i) {
    const QString piece = out.filePath(QStringLiteral("talk_part%1.wav").arg(i));
    ASSERT_TRUE(QFile::exists(piece)) << piece.toStdString();
    // The planned lengths are 1.75, 2.5, 2.5 and 1.75 s, so each piece must be longer than its 1 s
    // tone alone.
    EXPECT_GT(testing::probe_seconds_for_test(piece), 1.0);
  }
  QFile manifest(out.filePath("metadata.csv"));
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(manifest.readAll());
  // The commas on both sides match only a whole inner field, so the count gives one row for each
  // of the four pieces.
  EXPECT_EQ(text.count(QStringLiteral(",silence,")), 4) << text.toStdString();
}

}  // namespace
}  // namespace mediasplit
