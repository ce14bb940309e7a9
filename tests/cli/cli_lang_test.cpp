// --lang: a run's log, statuses and errors in English with `en`, and exactly as before without it.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli_process.h"

namespace mediasplit {
namespace {

// Runs the command-line binary in temporary folders and checks which language its log lines,
// summary and usage errors come out in. Each test copies a generated three-second tone into its
// own folder and passes that folder as the working directory, so the relative names on the command
// line resolve there. Exit code and captured text are then compared, and a failed check prints
// both output streams.
std::string dump(const testing::CliResult& result) {
  return "\n" + result.out.toStdString() + "\n" + result.err.toStdString();
}

bool has_line_starting(const QStringList& lines, const QString& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&start](const QString& line) { return line.startsWith(start); });
}

// One medium that is cut and one that is no medium at all, in each language.
TEST(CliLang, ARunSpeaksTheLanguageAskedForAndChineseByDefault) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "good.wav");
  testing::write_text_file(dir.filePath("bad.wav"), "not a sound\n");
  const struct {
    QStringList lang;
    const char* processed;
    const char* failed;
    const char* summary;
  } cases[] = {
      {{},
       "成功处理: good.wav",
       "处理失败 [bad.wav]: 无法读取媒体信息（文件可能损坏或不是音视频文件）: ",
       "共 2 个文件：成功 1，复制 0，失败 1"},
      {{"--lang", "zh"},
       "成功处理: good.wav",
       "处理失败 [bad.wav]: 无法读取媒体信息（文件可能损坏或不是音视频文件）: ",
       "共 2 个文件：成功 1，复制 0，失败 1"},
      {{"--lang", "en"},
       "Processed: good.wav",
       "Failed [bad.wav]: Cannot read the media information (the file may be damaged or not "
       "audio or video): ",
       "Files: 2; processed 1, copied 0, failed 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.join(' ').toStdString());
    // The three cases share one folder, so what the previous run wrote under "out" is removed and
    // each case starts from the same state.
    QDir(dir.filePath("out")).removeRecursively();
    const testing::CliResult result = testing::run_cli(
        c.lang + QStringList{"-o", "out", "--parts", "2", "good.wav", "bad.wav"}, dir.path());
    // One unreadable file is enough for status 1, although good.wav was cut; the summary counts 1
    // + 0 + 1 = 2 files.
    EXPECT_EQ(result.exit_code, 1) << dump(result);
    EXPECT_TRUE(result.out_lines.contains(c.processed)) << dump(result);
    // Only the start of the line is fixed, because a detail this test doesn't pin follows the last
    // colon.
    EXPECT_TRUE(has_line_starting(result.out_lines, c.failed)) << dump(result);
    // last() needs a non-empty list, so an empty output has to end the test here.
    ASSERT_FALSE(result.out_lines.isEmpty());
    EXPECT_EQ(result.out_lines.last(), c.summary);
  }
}

// Not one Chinese character is left in an English run's output, its
// statuses on standard error included.
TEST(CliLang, AnEnglishRunPrintsNoChinese) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "talk.wav");
  const testing::CliResult result = testing::run_cli(
      {"--lang", "en", "-o", "out", "-m", "fixed_seconds", "--seconds", "2", "talk.wav"},
      dir.path());
  ASSERT_EQ(result.exit_code, 0) << dump(result);
  // The ranges take in CJK punctuation and full-width forms besides the ideographs, so a leftover
  // "：" or "，" between English words is found too.
  const QRegularExpression chinese(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  EXPECT_FALSE(result.out.contains(chinese)) << dump(result);
  EXPECT_FALSE(result.err.contains(chinese)) << dump(result);
  EXPECT_TRUE(result.out_lines.contains("Processed: talk.wav")) << dump(result);
}

TEST(CliLang, AnUnknownLanguageIsAUsageError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "talk.wav");
  const testing::CliResult result = testing::run_cli({"--lang", "fr", "talk.wav"}, dir.path());
  EXPECT_EQ(result.exit_code, 2) << dump(result);
  EXPECT_TRUE(result.err.contains("invalid language 'fr' (choose zh or en)")) << dump(result);
  // The message belongs on standard error alone; a reader of standard output must get nothing from
  // a refused command line.
  EXPECT_TRUE(result.out.isEmpty());
}

}  // namespace
}  // namespace mediasplit
