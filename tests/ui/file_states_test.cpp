// The state column's texts and the run's time left.
#include "ui/file_states.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

using Stage = FileState::Stage;

// Checks the texts of the state column, the state made from a finished report, and the estimate of
// the time left. The text tests run tables of inputs against literal UTF-8 strings, while the
// others call the functions with values on both sides of their limits.
TEST(FileStateText, EachStageHasItsWord) {
  const struct {
    FileState state;
    const char* text;
  } cases[] = {
      {{Stage::Waiting, 0, 0, {}}, "等待"},     {{Stage::Working, 2, 7, {}}, "处理中 2/7"},
      {{Stage::Working, 1, 0, {}}, "处理中 1"},  // plan size not known yet
      {{Stage::Processed, 7, 7, {}}, "成功"},   {{Stage::Copied, 1, 1, {}}, "复制"},
      {{Stage::Failed, 0, 0, "坏了"}, "失败"},  {{Stage::Stopped, 3, 7, {}}, "已停止"},
      {{Stage::NextRun, 0, 0, {}}, "下次运行"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_text(c.state), QString::fromUtf8(c.text));
  }
}

TEST(FileStateText, AReportEndsInItsOutcomeWithTheReasonOfAFailure) {
  FileReport report;
  report.file_path = "/a.mp3";
  report.outcome = FileReport::Outcome::Failed;
  report.error = "无法读取媒体信息（文件可能损坏或不是音视频文件）: x";
  const FileState failed = finished_state(report);
  EXPECT_EQ(failed.stage, Stage::Failed);
  EXPECT_EQ(failed.reason, report.error);
  // The same report is used again with its error cleared, so the second state must carry no
  // reason.
  report.outcome = FileReport::Outcome::Copied;
  report.error.clear();
  EXPECT_EQ(finished_state(report).stage, Stage::Copied);
  EXPECT_TRUE(finished_state(report).reason.isEmpty());
}

TEST(TimeLeft, NoneUntilAFewPiecesAreDone) {
  // The arguments are elapsed seconds, pieces done and percent done. These three calls each break
  // one condition: too few pieces, no progress, no time elapsed.
  EXPECT_FALSE(seconds_left(10.0, kPiecesBeforeEstimate - 1, 50.0));
  EXPECT_FALSE(seconds_left(10.0, kPiecesBeforeEstimate, 0.0));
  EXPECT_FALSE(seconds_left(0.0, kPiecesBeforeEstimate, 10.0));
  // Stops the test before an empty optional is dereferenced below.
  ASSERT_TRUE(seconds_left(10.0, kPiecesBeforeEstimate, 25.0));
  // A quarter in 10 s: three quarters left at that pace.
  EXPECT_DOUBLE_EQ(*seconds_left(10.0, kPiecesBeforeEstimate, 25.0), 30.0);
  EXPECT_DOUBLE_EQ(*seconds_left(10.0, 40, 100.0), 0.0);
}

// 125.4 s rounds up to 126, which is 2 minutes 6 seconds. Hours are not split off: 3600 s stays 60
// minutes.
TEST(TimeLeft, ShownInMinutesAndWholeSecondsRoundedUp) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "剩余约 0 分 0 秒"},  {0.2, "剩余约 0 分 1 秒"},   {59.0, "剩余约 0 分 59 秒"},
      {60.0, "剩余约 1 分 0 秒"}, {125.4, "剩余约 2 分 6 秒"}, {3600.0, "剩余约 60 分 0 秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_left_text(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
  }
}

}  // namespace
}  // namespace mediasplit
