// One named cue file for several media: the run says so once and goes on.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::run_cli;
using testing::wav_seconds;

// Cuts two media with the same subtitle file and checks that the notice about sharing it appears
// exactly once while both are still processed. A second run with a single medium must not print
// the notice. The runs write to separate folders, so the second does not meet the pieces of the
// first.
TEST(CliSharedCue, OneTranscriptForSeveralMediaIsLoggedOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString a = copy_medium(wav_seconds("4"), dir.path(), "a.wav");
  const QString b = copy_medium(wav_seconds("4"), dir.path(), "b.wav");
  const QString cue = dir.filePath("talk.srt");
  {
    // The inner block closes the file, which writes out its buffer before the program reads it.
    QFile file(cue);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:00,500 --> 00:00:01,500\nhello\n");
  }
  const QString line = "[字幕] 同一个字幕文件用于 2 个媒体: " + cue;
  const CliResult both =
      run_cli({"-m", "subtitle_items", "--cue-file", cue, "-o", dir.filePath("out"), a, b});
  EXPECT_EQ(both.exit_code, 0) << both.err.toStdString();
  // count compares whole lines, so the number of media and the full cue path must match too.
  EXPECT_EQ(both.out_lines.count(line), 1) << both.out.toStdString();
  // Both media were still cut, one piece each.
  EXPECT_TRUE(both.out.contains("成功处理: a.wav")) << both.out.toStdString();
  EXPECT_TRUE(both.out.contains("成功处理: b.wav")) << both.out.toStdString();

  const CliResult one =
      run_cli({"-m", "subtitle_items", "--cue-file", cue, "-o", dir.filePath("out1"), a});
  EXPECT_EQ(one.exit_code, 0) << one.err.toStdString();
  EXPECT_FALSE(one.out.contains("同一个字幕文件")) << one.out.toStdString();
}

}  // namespace
}  // namespace mediasplit
