// What a run reports when part of it failed outside the cutting: a named
// path that yields nothing, a manifest that can't be written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_process.h"

namespace mediasplit {
namespace {

std::string dump(const testing::CliResult& result) {
  return "\n" + result.out.toStdString() + "\n" + result.err.toStdString();
}

TEST(CliFailures, ANamedPathThatYieldsNothingFailsTheRunAndTheRestIsCut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "good.wav");
  ASSERT_EQ(::mkfifo(dir.filePath("x.mp3").toLocal8Bit().constData(), 0600), 0);
  const struct {
    const char* named;
    const char* error;
  } cases[] = {
      {"missing.wav", "mediasplit-cli: missing.wav: no such file or folder\n"},
      {"x.mp3", "mediasplit-cli: x.mp3: not a regular file or folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    QDir(dir.filePath("out")).removeRecursively();
    const testing::CliResult result =
        testing::run_cli({"-o", "out", c.named, "good.wav"}, dir.path());
    EXPECT_EQ(result.exit_code, 1) << dump(result);
    EXPECT_TRUE(result.err.startsWith(c.error)) << result.err.toStdString();
    EXPECT_TRUE(result.out_lines.contains("成功处理: good.wav")) << dump(result);
    EXPECT_TRUE(QFileInfo(dir.filePath("out/split_output/good_part1.wav")).size() > 0)
        << dump(result);
  }
}

// A folder where metadata.csv should be: the pieces are cut and kept, and
// the run says it failed, in its summary line, its run event and its exit
// status.
TEST(CliFailures, AManifestThatCannotBeWrittenFailsTheRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "good.wav");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("out/split_output/metadata.csv")));
  const testing::CliResult text =
      testing::run_cli({"-o", "out", "--manifest", "good.wav"}, dir.path());
  EXPECT_EQ(text.exit_code, 1) << dump(text);
  EXPECT_TRUE(QFileInfo(dir.filePath("out/split_output/good_part1.wav")).size() > 0);
  EXPECT_EQ(text.out_lines.last(), "共 1 个文件：成功 1，复制 0，失败 0，清单写入失败 1")
      << dump(text);

  const testing::CliResult json =
      testing::run_cli({"-o", "out", "--manifest", "--log-format", "json", "good.wav"}, dir.path());
  EXPECT_EQ(json.exit_code, 1) << dump(json);
  ASSERT_FALSE(json.out_lines.isEmpty());
  const QJsonObject run = QJsonDocument::fromJson(json.out_lines.last().toUtf8()).object();
  EXPECT_EQ(run.value("event").toString(), "run") << dump(json);
  EXPECT_EQ(run.value("failed").toInt(), 0);
  EXPECT_EQ(run.value("manifests_failed").toInt(), 1);
}

}  // namespace
}  // namespace mediasplit
