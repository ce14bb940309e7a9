// Whole runs with the real ffmpeg/ffprobe on generated media.

#include <gtest/gtest.h>

#include <QThread>

#include "media/tool_discovery.h"
#include "engine/batch_engine.h"
#include "engine/batch_engine_p.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

using EngineRunTest = EngineFixture;

// Seven files cut in two give the 14 pieces that the estimate, the final progress and the run's
// task counter all have to agree on. The outer block ends the engine's life before the last
// checks, so they see what its destruction leaves behind.
TEST_F(EngineRunTest, SevenFilesGiveTheLinesOfARunInOrderAndCompleteOnce) {
  const QStringList names = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3"};
  const QStringList files = media_files(names);
  // The same lookup supplies the expected FFMPEG and FFPROBE lines below; the assert keeps the two
  // optional paths from being dereferenced when a tool is absent.
  const ToolPaths tools = get_ff_paths();
  ASSERT_TRUE(tools.ffmpeg && tools.ffprobe);
  {
    BatchEngine engine(front_end_);
    // The queue thread belongs to the engine and not to a run: it is up before anything is
    // started, and must be gone once the engine is destroyed.
    EXPECT_TRUE(wait_for_threads(QStringLiteral("QueueProcessor"), 1));
    // Started from the front end's own thread, as a window's button would.
    front_end_.schedule(
        0, [&] { engine.start_processing(front_end_.request(files, QStringLiteral("2"))); });
    ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
    // The final status does not by itself show that the worker threads have ended or that the
    // front end is idle, so both are waited for before the log is read.
    ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
    ASSERT_TRUE(front_end_.wait_for_ui_state(false));
    flush(engine, front_end_);

    const QStringList lines = front_end_.log_lines();
    const int workers = std::min({2, QThread::idealThreadCount(), 7});
    const QStringList head = {
        QStringLiteral("FFMPEG: ") + *tools.ffmpeg,
        QStringLiteral("FFPROBE: ") + *tools.ffprobe,
        QStringLiteral("预估总片段数: 14"),
        QStringLiteral("将处理 7 个文件；示例: a.mp3, b.mp3, c.mp3, d.mp3, e.mp3"),
    };
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(lines.mid(0, head.size()), head);
    // Counted instead of compared by position, because past the fixed head the lines of two
    // workers may interleave.
    EXPECT_EQ(count_of(lines, QStringLiteral("启动 %1 个工作线程").arg(workers)), 1);
    for (const QString& name : names) {
      EXPECT_EQ(count_of(lines, QStringLiteral("成功处理: ") + name), 1) << name.toStdString();
      EXPECT_TRUE(QFileInfo::exists(split_output() + "/" + QFileInfo(name).completeBaseName() +
                                    "_part2.mp3"));
    }

    const QStringList statuses = front_end_.statuses();
    // The whole list is compared, so a repeated final status or an added failure status would fail
    // here too.
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("正在处理 7 个文件"), QStringLiteral("处理完成")}));
    // The summary is the last line of the run itself; flush has put its barrier line after it,
    // hence the second place from the end.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("共 7 个文件：成功 7，复制 0，失败 0"));
    EXPECT_EQ(front_end_.title(), QStringLiteral("媒体分割工具 - 处理完成"));
    const QList<double> progress = front_end_.progress_values();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 100.0);
    EXPECT_EQ(front_end_.ui_states(), (QList<bool>{true, false}));
    EXPECT_TRUE(front_end_.error_boxes().isEmpty());

    // The engine still holds the finished run here, so its state can be read until the block
    // closes. The flag, the empty queue and 14 completed tasks show that the bookkeeping ended
    // together with the visible messages.
    auto run = BatchEngineInspector::current_run(engine);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->processing_completed.load());
    EXPECT_EQ(run->work_queue.unfinished(), 0);
    EXPECT_EQ(run->completed_tasks(), 14);
  }
  EXPECT_TRUE(wait_for_threads(QStringLiteral("QueueProcessor"), 0));
  // Log lines, statuses and progress originate on engine threads, yet they must all reach the
  // front end on its own thread, as a GUI toolkit requires.
  EXPECT_TRUE(front_end_.all_calls_on_own_thread());
}

// The front end turns idle with the run's summary line or after it, never
// before: the manifests written first make the summary line come late.
TEST_F(EngineRunTest, TheFrontEndIsIdleOnlyAfterTheSummaryLine) {
  front_end_.change_settings([](SplitSettings& s) { s.write_manifest = true; });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3", "b.mp3"}), QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  const std::vector<TestFrontEnd::Event> events = front_end_.events();
  // Events are kept in order of arrival, so positions in this one list can be compared even
  // between a log line and a state change.
  const auto summary = std::find_if(events.begin(), events.end(), [](const auto& event) {
    return event.kind == TestFrontEnd::Event::Kind::Log &&
           event.text == QStringLiteral("共 2 个文件：成功 2，复制 0，失败 0");
  });
  // A UiState event carries 0.0 for idle. The search takes the first one, so an idle state
  // reported too early would come before the summary and fail the comparison.
  const auto idle = std::find_if(events.begin(), events.end(), [](const auto& event) {
    return event.kind == TestFrontEnd::Event::Kind::UiState && event.value == 0.0;
  });
  ASSERT_NE(summary, events.end()) << front_end_.log_lines().join(QLatin1Char('\n')).toStdString();
  ASSERT_NE(idle, events.end());
  EXPECT_LT(summary - events.begin(), idle - events.begin());
}

// The worker count is the smallest of the thread text, the processors and
// the files; each run is served by exactly that many workers.
TEST_F(EngineRunTest, WorkerCountFollowsThreadTextProcessorsAndFiles) {
  // One engine and one front end serve all cases, so logs and statuses pile up from run to run and
  // the checks must pick out the current one.
  struct Case {
    int files;
    QString thread_text;
  };
  // With at least four processors these give 2, 1, 1 and 2 workers: the file count limits the
  // first two, the text "1" the third, and the unreadable "x" counts as 4 before the two files
  // limit it.
  const Case cases[] = {{2, "4"}, {1, "4"}, {3, "1"}, {2, "x"}};
  BatchEngine engine(front_end_);
  int completed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread_text.toStdString() + " / " + std::to_string(c.files));
    QStringList names;
    for (int i = 0; i < c.files; ++i) {
      // The run number in the name (w0_0.mp3, then w1_0.mp3) keeps an earlier case's file line
      // from matching a later one.
      names << QStringLiteral("w%1_%2.mp3").arg(completed).arg(i);
    }
    engine.start_processing(front_end_.request(media_files(names), c.thread_text));
    ++completed;
    // Waiting for the mere presence of the status would succeed at once from the second case on,
    // so its occurrences are counted.
    ASSERT_TRUE(front_end_.wait_until(
        [&] { return front_end_.statuses().count(QStringLiteral("处理完成")) == completed; }));
    ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
    flush(engine, front_end_);

    bool ok = false;
    const int asked = c.thread_text.toInt(&ok);
    const int expected =
        std::min({ok ? asked : 4, std::max(1, QThread::idealThreadCount()), c.files});
    const QStringList lines = front_end_.log_lines();
    // Searched from the end, since the log still holds the worker counts of the earlier cases.
    const auto started = std::find_if(lines.rbegin(), lines.rend(), [](const QString& line) {
      return line.startsWith(QStringLiteral("启动 "));
    });
    ASSERT_NE(started, lines.rend());
    EXPECT_EQ(*started, QStringLiteral("启动 %1 个工作线程").arg(expected));
    EXPECT_TRUE(lines.contains(QStringLiteral("将处理 %1 个文件；示例: %2")
                                   .arg(c.files)
                                   .arg(names.join(QStringLiteral(", ")))));
  }
}

// What the worker logs for a file, by what the one-file split made of it.
TEST_F(EngineRunTest, EachFileEndsWithItsOutcomeLineAndTheRunStillCompletes) {
  // The estimate and the outcome are given apart because they can disagree: the lister may count
  // pieces for a file that the worker then fails. The line is a prefix, as a failure goes on with
  // its reason.
  struct Case {
    const char* label;
    std::function<void(SplitSettings&)> settings;
    int estimate;
    QString line;  // for the file "clip.mp3"
  };
  const Case cases[] = {
      {"cut", [](SplitSettings& s) { s.parts_text = "3"; }, 3, "成功处理: clip.mp3"},
      {"short file, only first",
       [](SplitSettings& s) {
         s.split_method = SplitMethod::FixedSeconds;
         s.only_first = true;
         s.seconds_text = "10";
       },
       1, "已原样复制: clip.mp3"},
      // The estimate falls back to the default; the file itself fails.
      {"unreadable parts", [](SplitSettings& s) { s.parts_text = "2.5"; }, 2,
       "处理失败 [clip.mp3]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases cut a clip.mp3 into the same folder, so the pieces of the case before are removed
    // first.
    QDir(split_output()).removeRecursively();
    TestFrontEnd front_end;
    SplitSettings settings = front_end_.current_settings();
    c.settings(settings);
    front_end.set_settings(settings);
    BatchEngine engine(front_end);
    engine.start_processing(
        front_end.request({media_file(QStringLiteral("clip.mp3"))}, QStringLiteral("2")));
    // The plain status is posted even when a file failed, with the failure count in a further
    // status after it. This wait therefore also ends for the unreadable parts.
    ASSERT_TRUE(front_end.wait_for_status(QStringLiteral("处理完成")));
    flush(engine, front_end);
    const QStringList lines = front_end.log_lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("预估总片段数: %1").arg(c.estimate)));
    // Counting all three kinds together catches a file that is reported twice, for instance as
    // failed and also as done.
    const qsizetype outcome_lines = std::count_if(lines.begin(), lines.end(), [](const QString& l) {
      return l.startsWith(QStringLiteral("成功处理")) ||
             l.startsWith(QStringLiteral("已原样复制")) || l.startsWith(QStringLiteral("处理失败"));
    });
    EXPECT_EQ(outcome_lines, 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
      return l.startsWith(c.line);
    })) << lines.join('\n').toStdString();
    EXPECT_EQ(front_end.statuses().count(QStringLiteral("处理完成")), 1);
  }
}

// The request names just the medium; the cues come from talk.srt, which shares its folder and
// stem. Three cues make the estimate 3, which differs from the usual two parts and so shows that
// the sidecar was read.
TEST_F(EngineRunTest, SubtitleEstimateCountsTheCuesOfTheSidecar) {
  const QString medium = media_file(QStringLiteral("talk.mp3"));
  QFile srt(dir_.filePath(QStringLiteral("in/talk.srt")));
  ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
  srt.write(
      "1\n00:00:00,000 --> 00:00:01,000\none\n\n"
      "2\n00:00:01,000 --> 00:00:02,000\ntwo\n\n"
      "3\n00:00:02,000 --> 00:00:03,500\nthree\n");
  // Closing writes out the buffered text, so the engine finds the complete cues when it opens the
  // sidecar.
  srt.close();
  front_end_.change_settings([](SplitSettings& s) { s.split_method = SplitMethod::SubtitleItems; });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({medium}, QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
  flush(engine, front_end_);
  const QStringList lines = front_end_.log_lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("预估总片段数: 3"))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: talk.mp3")))
      << lines.join('\n').toStdString();
}

// A failed probe counts 1 and leaves the file without a duration, so the
// worker probes it again; whether that succeeds decides its outcome line.
TEST_F(EngineRunTest, FailedProbeCountsOneAndIsRetriedByTheWorker) {
  struct Case {
    const char* label;
    bool second_probe_fails;
    QString outcome_prefix;
  };
  const Case cases[] = {{"retry succeeds", false, "成功处理: a.mp3"},
                        {"retry fails too", true, "处理失败 [a.mp3]: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTools tools;
    const FakeCall fail = FakeCall().exits(1).errors("probe broke");
    const FakeCall real = real_tool();
    // One probe at a time (thread text "1"): call 1 is a.mp3's, call 2 b.mp3's,
    // call 3 the worker's retry of a.mp3.
    tools.script("ffprobe", {fail, real, c.second_probe_fails ? fail : real});
    tools.set_default("ffprobe", real);
    tools.set_default("ffmpeg", real);
    TestFrontEnd front_end;
    front_end.set_settings(front_end_.current_settings());
    BatchEngine engine(front_end);
    engine.start_processing(
        front_end.request(media_files({"a.mp3", "b.mp3"}), QStringLiteral("1")));
    ASSERT_TRUE(front_end.wait_for_status(QStringLiteral("处理完成")));
    flush(engine, front_end);

    const QStringList lines = front_end.log_lines();
    const auto skip = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
      return l.startsWith(QStringLiteral("[跳过预估失败] a.mp3: "));
    });
    ASSERT_NE(skip, lines.end()) << lines.join('\n').toStdString();
    // The line must go on after its prefix, so a skipped file is never reported without a reason.
    EXPECT_GT(skip->size(), QStringLiteral("[跳过预估失败] a.mp3: ").size());
    // The failed a.mp3 counts 1 and b.mp3 its two parts, which makes 3.
    const qsizetype estimate = index_of(lines, QStringLiteral("预估总片段数: 3"));
    ASSERT_GE(estimate, 0) << lines.join('\n').toStdString();
    EXPECT_LT(skip - lines.begin(), estimate);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
      return l.startsWith(c.outcome_prefix);
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: b.mp3")));
    // Two probes by the lister and one retry for a.mp3. A fourth would mean that b.mp3 was probed
    // again although its duration was already known.
    EXPECT_EQ(tools.call_count(QStringLiteral("ffprobe")), 3);
    EXPECT_EQ(front_end.statuses().count(QStringLiteral("处理完成")), 1);
  }
}

// Probes may run side by side, but their lines and the queue keep the
// list's order.
TEST_F(EngineRunTest, ParallelProbesKeepTheListOrder) {
  FakeTools tools;
  // Each probe fails, so each file leaves a skip line, and the order of those lines shows the
  // order in which the results were taken up.
  tools.set_default("ffprobe", FakeCall().exits(1).errors("no duration"));
  tools.set_default("ffmpeg", real_tool());
  const QStringList names = {"p1.mp3", "p2.mp3", "p3.mp3", "p4.mp3", "p5.mp3", "p6.mp3"};
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files(names), QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
  flush(engine, front_end_);
  QStringList skipped;
  for (const QString& line : front_end_.log_lines()) {
    if (line.startsWith(QStringLiteral("[跳过预估失败] "))) {
      // The text up to the first ": " is kept, then the nine characters of the prefix with its
      // space are dropped: "[跳过预估失败] p1.mp3: …" becomes "p1.mp3".
      skipped << line.section(QStringLiteral(": "), 0, 0).mid(9);
    }
  }
  EXPECT_EQ(skipped, names);
  EXPECT_TRUE(front_end_.log_lines().contains(QStringLiteral("预估总片段数: 6")));
  EXPECT_EQ(front_end_.statuses().count(QStringLiteral("处理完成")), 1);
}

// A source that a piece of an earlier source of the same run would be named
// after (an older piece fed back in) is never replaced before its turn.
TEST_F(EngineRunTest, LaterSourceOfTheRunIsNeverReplacedByAnEarlierSourcesPiece) {
  const QString first = media_file(QStringLiteral("a.mp3"));
  ASSERT_TRUE(QDir().mkpath(split_output()));
  // This source sits in the output folder under the very name that the first piece of a.mp3 would
  // normally get.
  const QString later = split_output() + QStringLiteral("/a_part1.mp3");
  ASSERT_TRUE(QFile::copy(test_media(QStringLiteral("sine_10s.mp3")), later));
  const qint64 later_size = QFileInfo(later).size();
  {
    BatchEngine engine(front_end_);
    // The list order and the single worker make a.mp3 write its pieces while the later source is
    // still waiting, which is when it could be overwritten.
    engine.start_processing(front_end_.request({first, later}, QStringLiteral("1")));
    ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
    flush(engine, front_end_);
  }
  // a.mp3's first piece went to a free name; the later source was cut whole.
  EXPECT_TRUE(QFileInfo::exists(split_output() + QStringLiteral("/a_part1__copy1.mp3")));
  EXPECT_EQ(QFileInfo(later).size(), later_size);
  // Half of the 10-second source is 5 seconds. Had the 2.5-second piece of a.mp3 taken its place,
  // this part would last about 1.25 seconds.
  EXPECT_NEAR(decoded_seconds_for_test(split_output() + QStringLiteral("/a_part1_part2.mp3")), 5.0,
              0.1);
}

}  // namespace
}  // namespace mediasplit::testing
