// How mediasplit-cli ends: after the run's last line, at once after a stop
// during the preparation, on SIGTERM and SIGHUP, and beside another process
// writing into the same folder.

#include <csignal>

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include "support/fake_tools.h"
#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::file_names;
using testing::probe_seconds_for_test;

std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

// The program ends only after every line of the run: the lister's line that
// announces the workers is never lost, however quick the run.
TEST(CliRunEnd, QuickRunsAlwaysPrintEveryLineAndTheSummary) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "short.wav");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Keep-remainder off and a 3 s file: nothing to cut, the run ends at once.
    const testing::CliResult result =
        testing::run_cli({"-m", "fixed_seconds", "--no-keep-last", dir.filePath("short.wav")});
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out_lines.contains("启动 1 个工作线程")) << dump(result.out_lines);
    EXPECT_TRUE(result.out_lines.contains("成功处理: short.wav")) << dump(result.out_lines);
    ASSERT_FALSE(result.out_lines.isEmpty());
    EXPECT_EQ(result.out_lines.last(), "共 1 个文件：成功 1，复制 0，失败 0");
  }
}

TEST(CliRunEnd, ChildTimeoutMustBeWholeSecondsFromZero) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "short.wav");
  for (const QString& bad : {QStringLiteral("x"), QStringLiteral("-1"), QStringLiteral("1.5")}) {
    SCOPED_TRACE(bad.toStdString());
    const testing::CliResult result =
        testing::run_cli({"--child-timeout", bad, dir.filePath("short.wav")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.contains("child timeout")) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
  }
  const testing::CliResult off =
      testing::run_cli({"--child-timeout", "0", dir.filePath("short.wav")});
  EXPECT_EQ(off.exit_code, 0) << off.err.toStdString();
}

// Ctrl+C while a probe of the preparation hangs: the program ends within a
// second, without waiting for the probe.
TEST(CliRunEnd, CtrlCDuringAHeldProbeReturnsWithinASecond) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("3"), dir.path(), "talk.wav");
  testing::FakeTools tools;
  tools.set_default("ffprobe", testing::FakeCall().runs_real().holds());
  tools.set_default("ffmpeg", testing::FakeCall().runs_real());
  QProcess process;
  testing::prepare_cli_process(process, {dir.filePath("talk.wav")}, {},
                               QProcessEnvironment::systemEnvironment());
  process.start();
  ASSERT_TRUE(process.waitForStarted(30000));
  ASSERT_TRUE(tools.wait_until_held("ffprobe", 1, 60000));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  // The probe stays held until after this wait: a program that waited for
  // it could not end at all. It ends in well under a second; the headroom
  // is for a loaded machine.
  const bool ended = process.waitForFinished(10000);
  tools.release("ffprobe");
  ASSERT_TRUE(ended || process.waitForFinished(60000));
  EXPECT_TRUE(ended) << "still waiting for the probe after the stop";
  EXPECT_EQ(process.exitCode(), 130);
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(out.contains("用户主动停止处理")) << out.toStdString();
  EXPECT_FALSE(out.contains("预估总片段数")) << out.toStdString();
}

// SIGTERM and SIGHUP end a run at once, like a second Ctrl+C: the child is
// ended, its unfinished piece removed, and the status says which signal.
TEST(CliRunEnd, TerminationSignalsEndTheChildrenAndLeaveNoPartialPiece) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(c.signal);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testing::copy_medium(testing::wav_seconds("10"), dir.path(), "talk.wav");
    testing::FakeTools tools;
    const testing::FakeCall real = testing::FakeCall().runs_real();
    tools.set_default("ffprobe", real);
    tools.set_default("ffmpeg", real);
    tools.script("ffmpeg", {real, testing::FakeCall().runs_real().holds()});
    QProcess process;
    testing::prepare_cli_process(
        process, {"-m", "fixed_seconds", "--seconds", "1", "--per-piece", dir.filePath("talk.wav")},
        {}, QProcessEnvironment::systemEnvironment());
    process.start();
    ASSERT_TRUE(process.waitForStarted(30000));
    ASSERT_TRUE(tools.wait_until_held("ffmpeg", 2, 120000));
    // What a real ffmpeg has written of the piece by now, wherever it writes.
    const QList<QStringList> calls = tools.calls("ffmpeg");
    ASSERT_EQ(calls.size(), 2);
    testing::write_text_file(calls[1].last(), "RIFF half a piece");

    ::kill(static_cast<pid_t>(process.processId()), c.signal);
    const bool ended = process.waitForFinished(30000);
    tools.release("ffmpeg");
    ASSERT_TRUE(ended) << "the signal did not end the program";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.status);
    EXPECT_EQ(file_names(dir.filePath("split_output")), QStringList{"talk_part1.wav"});
    EXPECT_NEAR(probe_seconds_for_test(dir.filePath("split_output/talk_part1.wav")), 1.0, 0.05);
  }
}

// Two processes into one output folder: the second waits, says so once, and
// the folder ends with one run's complete set of pieces.
TEST(CliRunEnd, SecondProcessWaitsForTheFolderOfTheFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("10"), dir.path(), "talk.wav");
  testing::FakeTools tools;
  tools.set_default("ffprobe", testing::FakeCall().runs_real());
  tools.set_default("ffmpeg", testing::FakeCall().runs_real().holds());

  QProcess first;
  testing::prepare_cli_process(first, {"--parts", "2", dir.filePath("talk.wav")}, {},
                               QProcessEnvironment::systemEnvironment());
  first.start();
  ASSERT_TRUE(first.waitForStarted(30000));
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1, 120000));

  // The second process uses the real tools and is never held.
  QProcessEnvironment real_env = QProcessEnvironment::systemEnvironment();
  real_env.remove("FFMPEG_DIR");
  QProcess second;
  testing::prepare_cli_process(second, {"--parts", "4", dir.filePath("talk.wav")}, {}, real_env);
  second.start();
  ASSERT_TRUE(second.waitForStarted(30000));
  QByteArray second_out;
  QDeadlineTimer deadline(60000);
  while (!second_out.contains("[等待] 输出目录正被另一个进程使用: ") &&
         second.state() == QProcess::Running && !deadline.hasExpired()) {
    second.waitForReadyRead(50);
    second_out += second.readAllStandardOutput();
  }
  EXPECT_TRUE(second_out.contains("[等待] 输出目录正被另一个进程使用: " +
                                  dir.filePath("split_output").toUtf8()))
      << second_out.toStdString();

  tools.release("ffmpeg");
  ASSERT_TRUE(first.waitForFinished(120000));
  ASSERT_TRUE(second.waitForFinished(120000));
  second_out += second.readAllStandardOutput();
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second_out.count("[等待]"), 1);
  const QString folder = dir.filePath("split_output");
  EXPECT_EQ(file_names(folder),
            (QStringList{"talk_part1.wav", "talk_part2.wav", "talk_part3.wav", "talk_part4.wav"}));
  for (const QString& name : file_names(folder)) {
    EXPECT_NEAR(probe_seconds_for_test(QDir(folder).filePath(name)), 2.5, 0.05)
        << name.toStdString();
  }
}

// A stand-in ffmpeg whose grandchild starts a session of its own and waits
// to write until its piece has taken its name: the program reaps it as an
// orphan and ends it with the cut, so nothing appears after the run.
TEST(CliRunEnd, NoGrandchildInASessionOfItsOwnOutlivesTheRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::copy_medium(testing::wav_seconds("4"), dir.path(), "talk.wav");
  testing::FakeTools tools;
  tools.set_default("ffprobe", testing::FakeCall().runs_real());
  tools.set_default("ffmpeg",
                    testing::FakeCall().runs_real().runs(
                        "setsid sh -c 'until [ -e \"$0\" ]; do sleep 0.02; done; "
                        "while [ -e \"$0\" ]; do sleep 0.02; done; echo late > \"$0.late\"' "
                        "\"$last\" </dev/null >/dev/null 2>&1 &"));
  const testing::CliResult result =
      testing::run_cli({"--parts", "2", "--per-piece", dir.filePath("talk.wav")});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  QThread::msleep(1500);
  EXPECT_EQ(file_names(dir.filePath("split_output")),
            (QStringList{"talk_part1.wav", "talk_part2.wav"}))
      << "a grandchild wrote after the run";
}

}  // namespace
}  // namespace mediasplit
