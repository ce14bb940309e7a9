// Ctrl+C (SIGINT) in the middle of a real run of mediasplit-cli.

#include <csignal>
#include <map>

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "media/temporary_files.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::file_names;
using testing::probe_seconds_for_test;

struct Interrupted {
  int exit_code = -1;
  QString out;
};

// Two 40 s sources cut into 1 s pieces: 80 cuts, far more than get done
// between the first pieces appearing and the signal.
class CliInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    testing::copy_medium(testing::wav_seconds("40"), dir_.path(), "a.wav");
    testing::copy_medium(testing::wav_seconds("40"), dir_.path(), "b.wav");
  }

  QString split_output() const { return dir_.filePath("split_output"); }

  // Starts the run, waits until a few pieces exist, then sends `signal_count` SIGINTs.
  // One child per piece, so that most cuts are still to come when the signal
  // arrives; stops in the middle of a group are the engine tests' part.
  Interrupted run_and_interrupt(int signal_count) {
    QProcess process;
    testing::prepare_cli_process(process,
                                 {"-j", "2", "-m", "fixed_seconds", "--seconds", "1", "--per-piece",
                                  dir_.filePath("a.wav"), dir_.filePath("b.wav")},
                                 {}, QProcessEnvironment::systemEnvironment());
    process.start();
    EXPECT_TRUE(process.waitForStarted(30000));
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(QDir(split_output()).filePath("a_part3.wav")) &&
           process.state() == QProcess::Running && !deadline.hasExpired()) {
      process.waitForReadyRead(20);  // a bounded tick while the pieces appear
    }
    EXPECT_EQ(process.state(), QProcess::Running) << "the run ended before the signal";
    const auto pid = static_cast<pid_t>(process.processId());
    ::kill(pid, SIGINT);
    if (signal_count > 1) {
      // Two signals sent at once may arrive as one: wait until the first was taken.
      QByteArray err;
      while (!err.contains("Ctrl+C again") && process.state() == QProcess::Running &&
             !deadline.hasExpired()) {
        process.waitForReadyRead(20);
        err += process.readAllStandardError();
      }
      if (process.state() == QProcess::Running) {
        ::kill(pid, SIGINT);
      }
    }
    EXPECT_TRUE(process.waitForFinished(120000));
    Interrupted result;
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
  }

  // Every file left is a whole 1 s piece, numbered without gaps per source.
  void expect_only_whole_pieces() {
    const QRegularExpression piece_name(QStringLiteral("^([ab])_part(\\d+)\\.wav$"));
    std::map<QString, std::vector<int>> numbers;
    const QStringList names = file_names(split_output());
    for (const QString& name : names) {
      const QRegularExpressionMatch match = piece_name.match(name);
      ASSERT_TRUE(match.hasMatch()) << "stray file " << name.toStdString();
      numbers[match.captured(1)].push_back(match.captured(2).toInt());
      EXPECT_NEAR(probe_seconds_for_test(QDir(split_output()).filePath(name)), 1.0, 0.05)
          << name.toStdString() << " is not a whole piece";
    }
    for (auto& [source, taken] : numbers) {
      std::sort(taken.begin(), taken.end());
      for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], static_cast<int>(i) + 1) << source.toStdString() << " has a gap";
      }
    }
    EXPECT_LT(names.size(), 80) << "the run was not stopped";
  }

  QTemporaryDir dir_;
};

TEST_F(CliInterrupt, CtrlCStopsAfterThePiecesInProgressAndExitsWith130) {
  const Interrupted result = run_and_interrupt(1);
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_TRUE(result.out.contains("用户主动停止处理\n")) << result.out.toStdString();
  EXPECT_FALSE(result.out.contains("处理失败"));
  expect_only_whole_pieces();
  EXPECT_GE(file_names(split_output()).size(), 2);
}

TEST_F(CliInterrupt, SecondCtrlCEndsTheChildrenAtOnceLeavingNoUnfinishedPiece) {
  const Interrupted result = run_and_interrupt(2);
  EXPECT_EQ(result.exit_code, 130);
  expect_only_whole_pieces();
}

// The same with the cut of piece 2 held in a stand-in ffmpeg, so that the
// signals are sure to arrive while a child is writing.
class CliHeldCut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    testing::copy_medium(testing::wav_seconds("10"), dir_.path(), "talk.wav");
    testing::FakeCall real;
    real.run_real = true;
    testing::FakeCall held = real;
    held.hold = true;
    tools_.set_default("ffprobe", real);
    tools_.set_default("ffmpeg", real);
    tools_.script("ffmpeg", {real, held});
    testing::prepare_cli_process(
        process_,
        {"-m", "fixed_seconds", "--seconds", "1", "--per-piece", dir_.filePath("talk.wav")}, {},
        QProcessEnvironment::systemEnvironment());
    process_.start();
    ASSERT_TRUE(process_.waitForStarted(30000));
    ASSERT_TRUE(tools_.wait_until_held("ffmpeg", 2, 120000));
    // What a real ffmpeg has written of the piece by now (under its
    // temporary name).
    testing::write_text_file(temporary_path_for(piece(2)), "RIFF half a piece");
  }

  void TearDown() override {
    tools_.release("ffmpeg");
    process_.waitForFinished(120000);
  }

  QString piece(int n) const {
    return dir_.filePath(QStringLiteral("split_output/talk_part%1.wav").arg(n));
  }

  // Sends SIGINT and waits until the program has taken it.
  void interrupt(const char* acknowledgement) {
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    QDeadlineTimer deadline(60000);
    while (!err_.contains(acknowledgement) && process_.state() == QProcess::Running &&
           !deadline.hasExpired()) {
      process_.waitForReadyRead(20);
      err_ += process_.readAllStandardError();
    }
    ASSERT_TRUE(err_.contains(acknowledgement)) << err_.toStdString();
  }

  QTemporaryDir dir_;
  testing::FakeTools tools_;
  QProcess process_;
  QByteArray err_;
};

TEST_F(CliHeldCut, FirstCtrlCLetsThePieceInProgressFinish) {
  interrupt("Ctrl+C again");
  // Stopped, yet waiting for the piece being cut.
  EXPECT_FALSE(process_.waitForFinished(500));
  tools_.release("ffmpeg");
  ASSERT_TRUE(process_.waitForFinished(120000));
  EXPECT_EQ(process_.exitCode(), 130);
  const QString out = QString::fromUtf8(process_.readAllStandardOutput());
  // Left by the stop: reported as stopped, not as a success.
  EXPECT_TRUE(out.contains("已停止: talk.wav（已完成 2/10 个片段）")) << out.toStdString();
  EXPECT_FALSE(out.contains("成功处理")) << out.toStdString();
  EXPECT_EQ(file_names(dir_.filePath("split_output")),
            (QStringList{"talk_part1.wav", "talk_part2.wav"}));
  EXPECT_NEAR(probe_seconds_for_test(piece(2)), 1.0, 0.05);
}

TEST_F(CliHeldCut, SecondCtrlCEndsTheChildAndRemovesItsUnfinishedPiece) {
  interrupt("Ctrl+C again");
  ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
  // Ends without the held child ever being released.
  ASSERT_TRUE(process_.waitForFinished(60000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 130);
  EXPECT_EQ(file_names(dir_.filePath("split_output")), QStringList{"talk_part1.wav"});
  EXPECT_NEAR(probe_seconds_for_test(piece(1)), 1.0, 0.05);
}

// Ctrl+C while --plan analyses speech: the analysis child is ended, its
// temporary WAV removed, and nothing more is printed.
TEST(CliPlanInterrupt, CtrlCDuringTheSpeechAnalysisLeavesNoTemporaryFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString medium = testing::speech_like_medium();
  QStringList args = {"--plan", "-m", "subtitle_items", "--cue-file", dir.filePath("lines.txt")};
  for (int i = 1; i <= 40; ++i) {
    args << testing::copy_medium(medium, dir.path(), QStringLiteral("talk%1.wav").arg(i));
  }
  testing::write_text_file(dir.filePath("lines.txt"), "one\ntwo\n");
  QDir(dir.path()).mkpath("tmp");
  const QString temp = dir.filePath("tmp");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", temp);

  QProcess process;
  testing::prepare_cli_process(process, args, {}, env);
  process.start();
  ASSERT_TRUE(process.waitForStarted(30000));
  QDeadlineTimer deadline(120000);
  // The first plan is printed: the speech analyses are under way. (The audio
  // streams through a pipe; no analysis file shows it.)
  QByteArray out;
  while (!out.contains('\n') && process.state() == QProcess::Running && !deadline.hasExpired()) {
    process.waitForReadyRead(5);
    out += process.readAllStandardOutput();
  }
  ASSERT_EQ(process.state(), QProcess::Running) << "all plans were done before the signal";
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  out += process.readAllStandardOutput();
  const QStringList printed = testing::split_lines(QString::fromUtf8(out));
  EXPECT_LT(printed.size(), 40);
  for (const QString& line : printed) {
    EXPECT_TRUE(line.contains("\"segments\""))
        << "an interrupted plan was printed: " << line.toStdString();
  }
  EXPECT_EQ(file_names(temp), QStringList{}) << "temporary files left behind";
}

}  // namespace
}  // namespace mediasplit
