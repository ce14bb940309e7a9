// Stops, a new run after a stop, teardown during a run and the exit path.
// Stand-in tools that wait for release() order the events.

#include <thread>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QThread>

#include "engine/batch_engine.h"
#include "engine/batch_engine_p.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

using EngineStopTest = EngineFixture;

bool any_line_starts_with(const QStringList& lines, const QString& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const QString& line) { return line.startsWith(prefix); });
}

QStringList files_under(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    found << QFileInfo(it.next()).fileName();
  }
  // QDirIterator promises no order, so the names are sorted and expected lists must be written in
  // sorted order. Folders are dropped from the names, and hidden files are not listed.
  found.sort();
  return found;
}

TEST_F(EngineStopTest, StopWhileFilesAreQueuedDrainsThemAndNeverCompletes) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", held_real_tool());
  // With this on, the missing "已打开输出目录" line further down says something about the stop and not
  // about the setting.
  front_end_.change_settings([](SplitSettings& s) { s.open_folder = true; });
  BatchEngine engine(front_end_);
  engine.start_processing(
      front_end_.request(media_files({"a.mp3", "b.mp3", "c.mp3"}), QStringLiteral("1")));
  // The one worker is cutting a.mp3's first piece; b and c wait in the queue.
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  // Fetched while the cut is held, as the checks after the stop read this run's flags and queue.
  auto run = BatchEngineInspector::current_run(engine);
  ASSERT_TRUE(run);

  engine.stop_processing();
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("用户主动停止处理")));
  ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("已停止")));
  ASSERT_TRUE(front_end_.wait_for_ui_state(false));
  EXPECT_TRUE(run->stop_event.load());
  // Drained: only the item being cut is still unfinished.
  EXPECT_EQ(run->work_queue.unfinished(), 1);

  // Must follow the waits above: released earlier, the worker could go on to the second piece
  // before it saw the stop.
  tools.release("ffmpeg");
  // Left by the stop after its first piece: neither a success nor a failure.
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("已停止: a.mp3（已完成 1/2 个片段）")));
  ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
  ASSERT_TRUE(front_end_.wait_until([&] { return front_end_.pending_calls() == 0; }));
  flush(engine, front_end_);

  // The worker has now marked a.mp3 as done too, which takes the count from 1 to 0.
  EXPECT_EQ(run->work_queue.unfinished(), 0);
  EXPECT_FALSE(run->processing_completed.load());
  const QStringList lines = front_end_.log_lines();
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("成功处理: b")));
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("成功处理: c")));
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("已打开输出目录")));
  EXPECT_FALSE(front_end_.statuses().contains(QStringLiteral("处理完成")));
  EXPECT_FALSE(front_end_.progress_values().contains(100.0));
  // The piece in progress was finished, no other was started.
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  EXPECT_EQ(files_under(split_output()), QStringList{"a_part1.mp3"});
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("成功处理")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  const std::vector<FileReport> reports = front_end_.file_reports();
  // Only a.mp3 was begun, so it alone gets a report; b and c, drained from the queue, get none.
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].outcome, FileReport::Outcome::Stopped);
  EXPECT_EQ(reports[0].pieces_done, 1);
  EXPECT_EQ(reports[0].pieces_planned, 2);
  const RunSummary summary = front_end_.run_summaries().front();
  EXPECT_EQ(summary.stopped, 1);
  // The drained files are not counted under another heading either.
  EXPECT_EQ(summary.processed + summary.failed + summary.copied, 0);
  EXPECT_FALSE(summary.completed);
}

TEST_F(EngineStopTest, StopDuringPreparationQueuesNothingAndStartsNoWorker) {
  FakeTools tools;
  // Here the probe is held instead of the cut, so the stop lands while FileLister is still
  // preparing the files and before there is a worker.
  tools.set_default("ffprobe", held_real_tool());
  tools.set_default("ffmpeg", real_tool());
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3", "b.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(tools.wait_until_held("ffprobe", 1));
  EXPECT_EQ(count_threads_named(QStringLiteral("FileLister")), 1);
  auto run = BatchEngineInspector::current_run(engine);

  engine.stop_processing();
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("用户主动停止处理")));
  tools.release("ffprobe");
  ASSERT_TRUE(wait_for_threads(QStringLiteral("FileLister"), 0));
  flush(engine, front_end_);

  const QStringList lines = front_end_.log_lines();
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("预估总片段数")));
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("将处理")));
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("启动")));
  // A probe cut short by the stop must not be shown as a failed estimate.
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("[跳过预估失败]")));
  // Comparing the whole list also rules out a status shown before or after the stop.
  EXPECT_EQ(front_end_.statuses(), QStringList{QStringLiteral("已停止")});
  EXPECT_EQ(run->work_queue.unfinished(), 0);
  EXPECT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
  EXPECT_EQ(tools.call_count("ffmpeg"), 0);
  EXPECT_EQ(front_end_.ui_states(), (QList<bool>{true, false}));
}

// The stopped run's worker finishes its piece and leaves; the new run's
// files go only to the new run's own workers.
TEST_F(EngineStopTest, NewRunAfterStopIsServedOnlyByItsOwnWorkers) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", held_real_tool());
  BatchEngine engine(front_end_);
  engine.start_processing(
      front_end_.request(media_files({"old1.mp3", "old2.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  auto first_run = BatchEngineInspector::current_run(engine);
  engine.stop_processing();
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("用户主动停止处理")));
  ASSERT_TRUE(front_end_.wait_for_ui_state(false));

  engine.start_processing(
      front_end_.request(media_files({"new1.mp3", "new2.mp3"}), QStringLiteral("2")));
  auto second_run = BatchEngineInspector::current_run(engine);
  // Two separate states let the completion checks at the end tell the runs apart.
  ASSERT_NE(first_run, second_run);
  // The request asks for 2 workers, but the engine caps that by the processors: 8 give 2, 1 gives
  // 1, and a reported 0 still gives 1.
  const int new_workers = std::min(2, std::max(1, QThread::idealThreadCount()));
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("启动 %1 个工作线程").arg(new_workers)));
  // Every worker of both runs is now inside a cut.
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1 + new_workers));
  // The old worker is still held in its cut, so with two new workers the count is 3.
  EXPECT_EQ(count_threads_named(QStringLiteral("Worker-")), 1 + new_workers);

  tools.release("ffmpeg");
  ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
  ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
  flush(engine, front_end_);

  const QStringList lines = front_end_.log_lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("已停止: old1.mp3（已完成 1/2 个片段）")));
  EXPECT_FALSE(any_line_starts_with(lines, QStringLiteral("成功处理: old2")));
  EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: new1.mp3")));
  EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: new2.mp3")));
  // The first run ends during the second, and its end must not add a completion of its own.
  EXPECT_EQ(front_end_.statuses().count(QStringLiteral("处理完成")), 1);
  EXPECT_FALSE(first_run->processing_completed.load());
  EXPECT_TRUE(second_run->processing_completed.load());
  // The old worker cut one piece of old1 and nothing of the new run.
  int old_cuts = 0;
  // Source and target paths both carry the file name, so searching the joined arguments finds each
  // cut of an old file once per call.
  for (const QStringList& args : tools.calls("ffmpeg")) {
    if (args.join(' ').contains(QStringLiteral("old"))) {
      ++old_cuts;
    }
  }
  EXPECT_EQ(old_cuts, 1);
  EXPECT_EQ(files_under(split_output()),
            (QStringList{"new1_part1.mp3", "new1_part2.mp3", "new2_part1.mp3", "new2_part2.mp3",
                         "old1_part1.mp3"}));
  // Two new files of two pieces each; the piece cut from old1 meanwhile is not added to this run.
  EXPECT_EQ(second_run->completed_tasks(), 4);
}

TEST_F(EngineStopTest, DestroyingTheEngineDuringARunEndsAllItsThreads) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", held_real_tool());
  // Declared outside the block so that it outlives the engine and is joined after the destructor.
  // If the assertion inside returns early it has no thread yet and needs no join.
  std::thread releaser;
  {
    BatchEngine engine(front_end_);
    engine.start_processing(
        front_end_.request(media_files({"a.mp3", "b.mp3", "c.mp3"}), QStringLiteral("2")));
    ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
    // The held cut may go on only while the engine is already going away.
    releaser = std::thread([&] { tools.release("ffmpeg"); });
  }
  releaser.join();
  EXPECT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
  EXPECT_TRUE(wait_for_threads(QStringLiteral("FileLister"), 0));
  EXPECT_TRUE(wait_for_threads(QStringLiteral("QueueProcessor"), 0));
  EXPECT_FALSE(front_end_.statuses().contains(QStringLiteral("处理完成")));
  // Calls still scheduled on the front end find the engine gone.
  front_end_.wait_until([&] { return front_end_.pending_calls() == 0; });
}

// Closing the program mid-run ends the running ffmpeg, leaves no piece of
// it behind, starts no further child and reports no completion.
TEST_F(EngineStopTest, EndingChildrenForExitLeavesNoPieceAndNoCompletion) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  FakeCall never_finishes;
  // Held until the release on the last line, after all the checks, so the run can get past this
  // call only because the engine ends the child.
  never_finishes.hold = true;
  never_finishes.target_bytes = QByteArray("whole piece");
  tools.set_default("ffmpeg", never_finishes);
  front_end_.change_settings([](SplitSettings& s) { s.open_folder = true; });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3", "b.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));

  engine.end_children_for_exit();
  // Only the start of the line is matched, as the error text after it is not what this test is
  // about.
  ASSERT_TRUE(front_end_.wait_for_log_line(
      [](const QString& line) { return line.startsWith(QStringLiteral("处理失败 [a.mp3]: ")); }));
  ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
  flush(engine, front_end_);

  // One call in all: the ended cut was not tried again, and neither the second piece of a.mp3 nor
  // b.mp3 was started.
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  EXPECT_TRUE(files_under(split_output()).isEmpty())
      << files_under(split_output()).join(' ').toStdString();
  EXPECT_FALSE(front_end_.statuses().contains(QStringLiteral("处理完成")));
  tools.release("ffmpeg");
}

}  // namespace
}  // namespace mediasplit::testing
