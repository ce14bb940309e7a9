// What a run reports as data: per-file outcomes, finished pieces and the
// run's end, and how runs that overlap or end at once are kept apart.

#include <gtest/gtest.h>

#include <QDirIterator>

#include "engine/batch_engine.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

using namespace std::chrono_literals;
using EngineOutcomeTest = EngineFixture;

std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

// One processed and one failed file: each has its outcome, every piece is
// reported, and the run's end comes once, after everything else of the run.
TEST_F(EngineOutcomeTest, OutcomesPiecesAndTheRunsEndArriveAsData) {
  const QString good = media_file(QStringLiteral("good.mp3"));
  const QString broken = dir_.filePath(QStringLiteral("in/broken.mp3"));
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no audio at all");
  }
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({good, broken}, QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  ASSERT_TRUE(front_end_.wait_until([&] { return front_end_.pending_calls() == 0; }));

  const auto events = front_end_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, TestFrontEnd::Event::Kind::RunEnded);
  ASSERT_EQ(front_end_.run_summaries().size(), 1U);
  const RunSummary summary = front_end_.run_summaries().front();
  EXPECT_EQ(summary.processed, 1);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.copied + summary.stopped, 0);
  EXPECT_TRUE(summary.completed);

  std::vector<FileReport> reports = front_end_.file_reports();
  ASSERT_EQ(reports.size(), 2U);
  std::sort(reports.begin(), reports.end(),
            [](const FileReport& a, const FileReport& b) { return a.file_path > b.file_path; });
  EXPECT_EQ(reports[0].file_path, good);
  EXPECT_EQ(reports[0].outcome, FileReport::Outcome::Processed);
  EXPECT_EQ(reports[0].pieces_done, 2);
  EXPECT_EQ(reports[0].pieces_planned, 2);
  EXPECT_EQ(reports[1].file_path, broken);
  EXPECT_EQ(reports[1].outcome, FileReport::Outcome::Failed);
  EXPECT_FALSE(reports[1].error.isEmpty());

  const std::vector<PieceReport> pieces = front_end_.piece_reports();
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[0].target, split_output() + QStringLiteral("/good_part1.mp3"));
  EXPECT_EQ(pieces[1].target, split_output() + QStringLiteral("/good_part2.mp3"));
  EXPECT_EQ(pieces[1].start, pieces[0].end);

  // The summary line follows "处理完成"; a failure shows in the last status.
  const QStringList lines = front_end_.log_lines();
  EXPECT_EQ(lines.last(), QStringLiteral("共 2 个文件：成功 1，复制 0，失败 1")) << dump(lines);
  EXPECT_EQ(front_end_.statuses().mid(front_end_.statuses().size() - 2),
            (QStringList{QStringLiteral("处理完成"), QStringLiteral("处理完成（失败 1 个）")}));
}

// A double click: two starts with no event handled in between give one run.
TEST_F(EngineOutcomeTest, TwoStartsWithoutEventsInBetweenGiveOneRun) {
  TestFrontEnd front_end(TestFrontEnd::Mode::CallerThread, front_end_.current_settings());
  BatchEngine engine(front_end);
  const QStringList files = media_files({"a.mp3"});
  engine.start_processing(front_end.request(files, QStringLiteral("1")));
  EXPECT_EQ(front_end.ui_states(), QList<bool>{true});  // at once, not two hops later
  engine.start_processing(front_end.request(files, QStringLiteral("1")));
  ASSERT_TRUE(front_end.wait_for_run_end());
  front_end.process_events(300ms);
  const QStringList lines = front_end.log_lines();
  EXPECT_EQ(count_of(lines, QStringLiteral("预估总片段数: 2")), 1) << dump(lines);
  EXPECT_EQ(count_of(lines, QStringLiteral("成功处理: a.mp3")), 1) << dump(lines);
  EXPECT_EQ(front_end.ui_states(), (QList<bool>{true, false}));
  EXPECT_EQ(front_end.run_summaries().size(), 1U);

  // Once idle again, a start begins the next run.
  engine.start_processing(front_end.request(files, QStringLiteral("1")));
  ASSERT_TRUE(front_end.wait_for_run_end(2));
}

// Runs that end as soon as their worker starts still end on their final
// status: "正在处理 …" is posted before any worker runs.
TEST_F(EngineOutcomeTest, RunsThatEndAtOnceEndOnTheirFinalStatus) {
  FakeTools tools;
  tools.set_default("ffprobe", FakeCall().prints(R"({"format":{"duration":"3.0"}})"));
  tools.set_default("ffmpeg", FakeCall().exits(1).errors("never called"));
  struct Case {
    const char* label;
    std::function<void(SplitSettings&)> settings;
    QString final_status;
  };
  const Case cases[] = {
      {"empty plan",
       [](SplitSettings& s) {
         s.split_method = SplitMethod::FixedSeconds;
         s.keep_last = false;
       },
       QStringLiteral("处理完成")},
      {"failed file", [](SplitSettings& s) { s.parts_text = QStringLiteral("x"); },
       QStringLiteral("处理完成（失败 1 个）")},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::string(c.label) + " #" + std::to_string(round));
      TestFrontEnd front_end;
      SplitSettings settings = front_end_.current_settings();
      c.settings(settings);
      front_end.set_settings(settings);
      BatchEngine engine(front_end);
      engine.start_processing(
          front_end.request({media_file(QStringLiteral("quick.mp3"))}, QStringLiteral("1")));
      ASSERT_TRUE(front_end.wait_for_run_end());
      ASSERT_TRUE(front_end.wait_until([&] { return front_end.pending_calls() == 0; }));
      const QStringList statuses = front_end.statuses();
      ASSERT_FALSE(statuses.isEmpty());
      EXPECT_EQ(statuses.first(), QStringLiteral("正在处理 1 个文件"));
      EXPECT_EQ(statuses.last(), c.final_status);
      EXPECT_EQ(front_end.title(), QStringLiteral("媒体分割工具 - ") + c.final_status);
      const QStringList lines = front_end.log_lines();
      EXPECT_LT(index_of(lines, QStringLiteral("启动 1 个工作线程")),
                index_of(lines, QStringLiteral("共 1 个文件：成功 %1，复制 0，失败 %2")
                                    .arg(c.final_status == QStringLiteral("处理完成") ? 1 : 0)
                                    .arg(c.final_status == QStringLiteral("处理完成") ? 0 : 1)))
          << dump(lines);
    }
  }
}

// Stop during a cut, then at once a new run on the same source with other
// settings: the new run's cut of the same piece waits for the old one, and
// the pieces end with the new run's lengths.
TEST_F(EngineOutcomeTest, NewRunWaitsForTheOldRunsCutOfTheSameTarget) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", held_real_tool());
  BatchEngine engine(front_end_);
  const QString source = media_file(QStringLiteral("x.mp3"));
  engine.start_processing(front_end_.request({source}, QStringLiteral("1")));
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  engine.stop_processing();
  ASSERT_TRUE(front_end_.wait_for_ui_state(false));

  front_end_.change_settings([](SplitSettings& s) { s.parts_text = QStringLiteral("4"); });
  engine.start_processing(front_end_.request({source}, QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_log(QStringLiteral("启动 1 个工作线程")));
  // The old cut still writes x_part1: the new one must not start beside it.
  EXPECT_FALSE(tools.wait_until_held("ffmpeg", 2, 1500));
  tools.release("ffmpeg");
  ASSERT_TRUE(front_end_.wait_for_run_end(2));
  flush(engine, front_end_);

  const QStringList calls = [&] {
    QStringList targets;
    for (const QStringList& args : tools.calls("ffmpeg")) {
      targets << QFileInfo(args.last()).fileName();
    }
    return targets;
  }();
  EXPECT_EQ(calls.size(), 5) << calls.join(' ').toStdString();
  EXPECT_EQ(QDir(split_output()).entryList(QDir::Files, QDir::Name),
            (QStringList{"x_part1.mp3", "x_part2.mp3", "x_part3.mp3", "x_part4.mp3"}));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(decoded_seconds_for_test(split_output() + QStringLiteral("/x_part%1.mp3").arg(i)),
                1.25, 0.1)
        << i;
  }
}

// The names come from the list order: the same two same-named sources give
// the same names in every run, and a second run replaces the first's pieces.
TEST_F(EngineOutcomeTest, SameNamedSourcesGetTheSameNamesEveryRun) {
  QDir(dir_.path()).mkpath(QStringLiteral("x"));
  QDir(dir_.path()).mkpath(QStringLiteral("y"));
  const QString first = dir_.filePath(QStringLiteral("x/a.mp3"));
  const QString second = dir_.filePath(QStringLiteral("y/a.mp3"));
  ASSERT_TRUE(QFile::copy(test_media(QStringLiteral("sine_5s.mp3")), first));
  ASSERT_TRUE(QFile::copy(test_media(QStringLiteral("sine_10s.mp3")), second));
  BatchEngine engine(front_end_);
  const QStringList expected = {"a_part1.mp3", "a_part1__copy1.mp3", "a_part2.mp3",
                                "a_part2__copy1.mp3"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    engine.start_processing(front_end_.request({first, second}, QStringLiteral("2")));
    ASSERT_TRUE(front_end_.wait_for_run_end(run));
    EXPECT_EQ(QDir(split_output()).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_NEAR(decoded_seconds_for_test(split_output() + QStringLiteral("/a_part1.mp3")), 2.5,
                0.1);
    EXPECT_NEAR(decoded_seconds_for_test(split_output() + QStringLiteral("/a_part1__copy1.mp3")),
                5.0, 0.1);
  }
}

// A stop while a probe of the preparation hangs ends the run without
// waiting for that probe.
TEST_F(EngineOutcomeTest, StopDuringAHangingProbeEndsTheRunAtOnce) {
  FakeTools tools;
  tools.set_default("ffprobe", held_real_tool());
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(tools.wait_until_held("ffprobe", 1));
  engine.stop_processing();
  EXPECT_TRUE(front_end_.wait_for_run_end(1, 5s));
  // The lister posts the run's end as its last act and is gone a moment
  // later, while the probe is still held: it never waited for that probe.
  EXPECT_TRUE(front_end_.wait_until(
      [] { return count_threads_named(QStringLiteral("FileLister")) == 0; }, 5s));
  ASSERT_EQ(front_end_.run_summaries().size(), 1U);
  EXPECT_FALSE(front_end_.run_summaries().front().completed);
  tools.release("ffprobe");
}

// The only-first copy appears under its real name only once whole; what a
// killed run left under a temporary name goes when the folder is written.
TEST_F(EngineOutcomeTest, OnlyFirstCopyIsWrittenWholeAndOldTemporariesGo) {
  ASSERT_TRUE(QDir().mkpath(split_output()));
  const QString stale = split_output() + QStringLiteral("/.old_part1.mediasplit-tmp.mp3");
  {
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("half a piece");
  }
  front_end_.change_settings([](SplitSettings& s) {
    s.split_method = SplitMethod::FixedSeconds;
    s.only_first = true;
    s.seconds_text = QStringLiteral("10");
  });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  flush(engine, front_end_);
  EXPECT_TRUE(front_end_.log_lines().contains(QStringLiteral("已原样复制: a.mp3")));
  EXPECT_EQ(QDir(split_output()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList{"a.mp3"});
}

// A copy that cannot be put in place (a folder holds its name; a read-only
// folder does the same for an ordinary user) fails the file and leaves no
// temporary behind.
TEST_F(EngineOutcomeTest, OnlyFirstCopyThatCannotBeWrittenIsAFailure) {
  ASSERT_TRUE(QDir().mkpath(split_output() + QStringLiteral("/a.mp3")));
  front_end_.change_settings([](SplitSettings& s) {
    s.split_method = SplitMethod::FixedSeconds;
    s.only_first = true;
  });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3"}), QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  flush(engine, front_end_);
  const QStringList lines = front_end_.log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("处理失败 [a.mp3]: "));
  })) << dump(lines);
  EXPECT_FALSE(lines.contains(QStringLiteral("已原样复制: a.mp3"))) << dump(lines);
  EXPECT_TRUE(QDir(split_output()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(front_end_.run_summaries().front().failed, 1);
}

}  // namespace
}  // namespace mediasplit::testing
