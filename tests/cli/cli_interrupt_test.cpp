// Ctrl+C (SIGINT) in the middle of a real run of mediasplit-cli.

#include "cli_process.h"
#include "support/test_media.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/types.h>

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
  Interrupted run_and_interrupt(int signal_count) {
    QProcess process;
    testing::prepare_cli_process(
        process,
        {"-j", "2", "-m", "fixed_seconds", "--seconds", "1", dir_.filePath("a.wav"),
         dir_.filePath("b.wav")},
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
  // An analysis WAV exists: the speech analysis is under way.
  while (file_names(temp).isEmpty() && process.state() == QProcess::Running &&
         !deadline.hasExpired()) {
    process.waitForReadyRead(5);
  }
  ASSERT_EQ(process.state(), QProcess::Running) << "all plans were done before the signal";
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  const QStringList printed = testing::split_lines(QString::fromUtf8(process.readAllStandardOutput()));
  EXPECT_LT(printed.size(), 40);
  for (const QString& line : printed) {
    EXPECT_TRUE(line.contains("\"segments\"")) << "an interrupted plan was printed: "
                                                 << line.toStdString();
  }
  EXPECT_EQ(file_names(temp), QStringList{}) << "temporary files left behind";
}

}  // namespace
}  // namespace mediasplit
