// The same dataset command run again into one folder: its own pieces replaced, nothing doubled.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::file_names;
using testing::run_cli;
using testing::speech_like_medium;
using testing::write_text_file;

QString read_text(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The manifest's records after the header.
QStringList manifest_rows(const QString& folder) {
  QStringList lines = testing::split_lines(read_text(folder + QStringLiteral("/metadata.csv")));
  if (!lines.isEmpty()) {
    lines.removeFirst();
  }
  return lines;
}

class CliDatasetRerun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    medium_ = copy_medium(speech_like_medium(), dir_.path(), "talk.wav");
    txt_ = dir_.filePath("talk.txt");
    // Two lines with the same text: the second piece is "hello__copy1.wav".
    write_text_file(txt_, "hello\nhello\nthird\nfourth\n");
    out_ = dir_.filePath("split_output");
  }
  CliResult run(QStringList extra = {}) {
    QStringList args{"-m", "subtitle_items", "--cue-file", txt_, "-o", dir_.path()};
    args << extra << medium_;
    const CliResult result = run_cli(args);
    EXPECT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
    return result;
  }
  QString replaced_line(int count) const {
    return QStringLiteral("[清单] 替换上次运行的 %1 个片段: %2").arg(count).arg(medium_);
  }

  QTemporaryDir dir_;
  QString medium_;
  QString txt_;
  QString out_;
};

const QStringList kPieces{"fourth.wav", "hello.wav", "hello__copy1.wav", "metadata.csv",
                          "third.wav"};

TEST_F(CliDatasetRerun, TheSameCommandTwiceReplacesItsOwnPieces) {
  const CliResult first = run({"--manifest"});
  ASSERT_EQ(file_names(out_), kPieces);
  EXPECT_EQ(manifest_rows(out_).size(), 4);
  EXPECT_FALSE(first.out.contains(QStringLiteral("替换上次运行"))) << first.out.toStdString();

  // Files the manifest doesn't list for this source, and a row that points
  // outside the folder, are left alone.
  write_text_file(out_ + "/mine.wav", "the user's own");
  write_text_file(dir_.filePath("outside.wav"), "outside");
  {
    QFile manifest(out_ + "/metadata.csv");
    ASSERT_TRUE(manifest.open(QIODevice::Append));
    manifest.write(("../outside.wav," + medium_ + ",0,1,1,x,subtitle_items,,,\n").toUtf8());
  }

  // The plan of a re-run already names the pieces it will replace.
  const CliResult plan = run({"--manifest", "--plan"});
  EXPECT_TRUE(plan.out.contains(QStringLiteral("hello__copy1.wav"))) << plan.out.toStdString();
  EXPECT_FALSE(plan.out.contains(QStringLiteral("__copy2"))) << plan.out.toStdString();
  EXPECT_FALSE(plan.out.contains(QStringLiteral("third__copy1"))) << plan.out.toStdString();

  const CliResult second = run({"--manifest"});
  EXPECT_EQ(file_names(out_), (QStringList{"fourth.wav", "hello.wav", "hello__copy1.wav",
                                           "metadata.csv", "mine.wav", "third.wav"}));
  // The four pieces' rows, and the row pointing outside as the user left it.
  EXPECT_EQ(manifest_rows(out_).size(), 5) << read_text(out_ + "/metadata.csv").toStdString();
  EXPECT_EQ(second.out_lines.count(replaced_line(4)), 1) << second.out.toStdString();
  EXPECT_EQ(read_text(dir_.filePath("outside.wav")), QStringLiteral("outside"));

  // A line fewer: its earlier piece goes, with its row.
  write_text_file(txt_, "hello\nhello\nthird\n");
  const CliResult third = run({"--manifest"});
  EXPECT_EQ(file_names(out_), (QStringList{"hello.wav", "hello__copy1.wav", "metadata.csv",
                                           "mine.wav", "third.wav"}));
  EXPECT_EQ(manifest_rows(out_).size(), 4) << read_text(out_ + "/metadata.csv").toStdString();
  EXPECT_EQ(third.out_lines.count(replaced_line(4)), 1) << third.out.toStdString();

  // Without the manifest, names are chosen as ever: nothing is replaced.
  const CliResult plain = run();
  EXPECT_TRUE(file_names(out_).contains("hello__copy2.wav"))
      << file_names(out_).join(' ').toStdString();
  EXPECT_TRUE(file_names(out_).contains("third__copy1.wav"));
  EXPECT_FALSE(plain.out.contains(QStringLiteral("替换上次运行"))) << plain.out.toStdString();
}

// Another source's rows in the same manifest keep their pieces.
TEST_F(CliDatasetRerun, AnotherSourcesPiecesStay) {
  const QString other = copy_medium(speech_like_medium(), dir_.path(), "other.wav");
  const QString other_txt = dir_.filePath("other.txt");
  write_text_file(other_txt, "fourth\nfifth\n");
  ASSERT_EQ(run_cli({"-m", "subtitle_items", "--cue-file", other_txt, "-o", dir_.path(),
                     "--manifest", other})
                .exit_code,
            0);
  run({"--manifest"});  // its "fourth" line finds the other source's fourth.wav there
  run({"--manifest"});
  const QStringList names = file_names(out_);
  for (const char* name : {"fourth.wav", "fifth.wav", "fourth__copy1.wav", "hello.wav"}) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << names.join(' ').toStdString();
  }
  EXPECT_FALSE(names.contains("fourth__copy2.wav")) << names.join(' ').toStdString();
  EXPECT_EQ(manifest_rows(out_).size(), 6) << read_text(out_ + "/metadata.csv").toStdString();
}

// A line's score reaches the JSON piece event; a time method's piece has none.
TEST_F(CliDatasetRerun, PieceEventsOfLinesCarryTheirScore) {
  const CliResult lines = run({"--log-format", "json"});
  int scored = 0;
  for (const QString& line : lines.out_lines) {
    const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
    if (event.value("event").toString() == QStringLiteral("piece")) {
      ASSERT_TRUE(event.value("align_score").isDouble()) << line.toStdString();
      EXPECT_GE(event.value("align_score").toDouble(), 0.0);
      EXPECT_LE(event.value("align_score").toDouble(), 1.0);
      EXPECT_GT(event.value("chars_per_second").toDouble(), 0.0) << line.toStdString();
      ++scored;
    }
  }
  EXPECT_EQ(scored, 4) << lines.out.toStdString();

  const CliResult parts = run_cli({"--log-format", "json", "-o", dir_.filePath("parts"), medium_});
  ASSERT_EQ(parts.exit_code, 0);
  for (const QString& line : parts.out_lines) {
    EXPECT_FALSE(line.contains(QStringLiteral("align_score"))) << line.toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
