// The checks at the start of a run. The front end runs its calls on the
// test's own thread here, as a window's event loop would.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/tool_discovery.h"
#include "engine/batch_engine.h"
#include "engine/batch_engine_p.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

// Starts the engine with a front end that handles its calls on the test's own thread, and checks
// what a start reports. Two starts are turned away, one for missing tools and one for an empty
// source list, and the third runs to completion. The refused starts wait for the error box and
// then flush, so that the checks for absent calls come after everything already scheduled. The
// front end is a fixture member and so outlives each test's local engine.
class EngineStartTest : public ::testing::Test {
 protected:
  TestFrontEnd front_end_{TestFrontEnd::Mode::CallerThread};
};

TEST_F(EngineStartTest, MissingToolShowsTheBoxAndLogsNothing) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // The lookup reads more than PATH, so the four variables are cleared too. The has_ffmpeg()
  // assertion proves the setup before the engine starts, since a tool found elsewhere would begin
  // a real run.
  ScopedEnv path("PATH", empty.path());
  ScopedEnv dir("FFMPEG_DIR", std::nullopt);
  ScopedEnv home("FFMPEG_HOME", std::nullopt);
  ScopedEnv bin("FFMPEG_BIN", std::nullopt);
  ScopedEnv ffmpeg_path("FFMPEG_PATH", std::nullopt);
  ASSERT_FALSE(has_ffmpeg());

  BatchEngine engine(front_end_);
  engine.start_processing(
      front_end_.request({test_media(QStringLiteral("sine_5s.mp3"))}, QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_error_box());
  flush(engine, front_end_);

  EXPECT_EQ(front_end_.error_boxes(),
            (QList<QPair<QString, QString>>{{missing_tools_title(), missing_tools_message()}}));
  EXPECT_EQ(front_end_.log_lines().size(), 1);  // the barrier alone
  EXPECT_TRUE(front_end_.ui_states().isEmpty());
  EXPECT_TRUE(front_end_.statuses().isEmpty());
  // A refused start leaves no run behind.
  EXPECT_EQ(BatchEngineInspector::current_run(engine), nullptr);
  EXPECT_TRUE(front_end_.all_calls_on_own_thread());
}

TEST_F(EngineStartTest, EmptySourceListLogsTheToolLinesThenShowsTheBox) {
  // The paths differ between machines, so the expected lines are built from the same lookup.
  const ToolPaths tools = get_ff_paths();
  ASSERT_TRUE(tools.ffmpeg && tools.ffprobe);
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({}, QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_error_box());
  flush(engine, front_end_);

  EXPECT_EQ(front_end_.error_boxes(),
            (QList<QPair<QString, QString>>{
                {QStringLiteral("错误"), QStringLiteral("请先添加或拖入媒体文件/文件夹")}}));
  const QStringList lines = front_end_.log_lines();
  // Two tool lines and the flush's barrier line.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("FFMPEG: ") + *tools.ffmpeg);
  EXPECT_EQ(lines[1], QStringLiteral("FFPROBE: ") + *tools.ffprobe);
  EXPECT_TRUE(front_end_.ui_states().isEmpty());
  EXPECT_EQ(BatchEngineInspector::current_run(engine), nullptr);
  EXPECT_EQ(count_threads_named(QStringLiteral("FileLister")), 0);
}

// A run driven entirely from the front end's own thread: every call the
// engine makes of the front end arrives there.
TEST_F(EngineStartTest, RunReportsOnlyOnTheFrontEndThread) {
  QTemporaryDir out;
  SplitSettings settings;
  settings.output_dir = out.path();
  settings.open_folder = false;
  front_end_.set_settings(settings);
  BatchEngine engine(front_end_);
  engine.start_processing(
      front_end_.request({test_media(QStringLiteral("sine_5s.mp3"))}, QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
  // The status and the UI state arrive as separate calls; without both waits the list below could
  // still lack its final false.
  ASSERT_TRUE(front_end_.wait_for_ui_state(false));
  EXPECT_EQ(front_end_.ui_states(), (QList<bool>{true, false}));
  EXPECT_TRUE(front_end_.log_lines().contains(QStringLiteral("成功处理: sine_5s.mp3")));
  EXPECT_TRUE(front_end_.all_calls_on_own_thread());
}

}  // namespace
}  // namespace mediasplit::testing
