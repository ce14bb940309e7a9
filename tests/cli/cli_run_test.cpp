// mediasplit-cli without --plan: real runs of the binary on generated media.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using ::testing::Contains;
using testing::copy_medium;
using ::testing::ElementsAre;
using testing::file_names;
using ::testing::IsSupersetOf;
using testing::probe_seconds_for_test;
using testing::run_cli;
using ::testing::StartsWith;
using testing::wav_seconds;

// Starts the real program on small generated sound files and checks what a user gets: exit code,
// lines on both output streams, and files left in split_output. A test puts its media into the
// fixture's temporary folder, runs the program through run_cli, or through script(1) where a
// terminal is needed, and compares the captured texts and the folder's names. std_lines turns the
// Qt lines into std::string so that gmock matchers can search them. Status 0 stands for a full
// success, 1 for a run in which a medium or path failed, and 2 for a run refused before any work.
std::vector<std::string> std_lines(const QStringList& lines) {
  std::vector<std::string> result;
  for (const QString& line : lines) {
    result.push_back(line.toStdString());
  }
  return result;
}

class CliRun : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so no test sees another's media or
  // pieces. A fatal failure here also keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(CliRun, PrintsTheWindowsLogLinesAndCutsThePieces) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  const CliResult result = run_cli({"--parts", "3", path("talk.wav")});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();

  const std::vector<std::string> lines = std_lines(result.out_lines);
  // The exact count catches an extra line as well as a lost one, and it must be fatal because the
  // checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7U) << result.out.toStdString();
  EXPECT_THAT(lines[0], StartsWith("FFMPEG: "));
  EXPECT_THAT(lines[1], StartsWith("FFPROBE: "));
  EXPECT_EQ(lines[2], "预估总片段数: 3");
  EXPECT_EQ(lines[3], "将处理 1 个文件；示例: talk.wav");
  // The workers are announced before they start.
  EXPECT_EQ(lines[4], "启动 1 个工作线程");
  EXPECT_EQ(lines[5], "成功处理: talk.wav");
  EXPECT_EQ(lines[6], "共 1 个文件：成功 1，复制 0，失败 0");

  // Statuses go to standard error; no bar when it is not a terminal.
  EXPECT_TRUE(result.err.contains("正在处理 1 个文件")) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("处理完成")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("[#")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("\r"));

  const QString split_output = path("split_output");
  EXPECT_EQ(file_names(split_output),
            (QStringList{"talk_part1.wav", "talk_part2.wav", "talk_part3.wav"}));
  for (const QString& piece : file_names(split_output)) {
    // 10 s in 3 parts gives about 3.33 s a piece, so a length from 3.28 to 3.38 passes.
    EXPECT_NEAR(probe_seconds_for_test(QDir(split_output).filePath(piece)), 10.0 / 3, 0.05)
        << piece.toStdString();
  }
}

TEST_F(CliRun, SeveralFoldersAndThreadsWriteIntoTheOutputFolder) {
  QDir(dir_.path()).mkpath("album/disc2");
  copy_medium(wav_seconds("10"), path("album"), "one.wav");
  copy_medium(wav_seconds("25"), path("album/disc2"), "two.wav");
  // The text file lies among the media; the log below must still count 2 files.
  testing::write_text_file(path("album/cover.txt"), "not a medium");
  // Both "out" and "album" are relative, so they are resolved against the working directory passed
  // as the second argument.
  const CliResult result =
      run_cli({"-r", "-j", "2", "-m", "fixed_seconds", "--seconds", "10", "-o", "out", "album"},
              dir_.path());
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  // Two workers may finish in either order, so the lines are looked for without regard to
  // position. The estimate of 4 is one piece for the 10 s file plus three for the 25 s file (10,
  // 10 and 5 s).
  EXPECT_THAT(std_lines(result.out_lines),
              IsSupersetOf({"预估总片段数: 4", "将处理 2 个文件；示例: one.wav, two.wav",
                            "启动 2 个工作线程", "成功处理: one.wav", "成功处理: two.wav"}));
  EXPECT_EQ(file_names(path("out/split_output")),
            (QStringList{"one_part1.wav", "two_part1.wav", "two_part2.wav", "two_part3.wav"}));
  EXPECT_FALSE(QFileInfo::exists(path("album/split_output")));
}

TEST_F(CliRun, RecursiveRunsAgainLeaveTheirOwnOutputAlone) {
  // Each run used to cut the pieces of the runs before it: 1 -> 3 -> 9 files.
  QDir(dir_.path()).mkpath(QStringLiteral("album"));
  copy_medium(wav_seconds("4"), path("album"), QStringLiteral("a.wav"));
  const QString output = QDir(path("album")).filePath(QStringLiteral("split_output"));
  // From the second run on, split_output already lies inside the folder that -r walks, with two
  // .wav files that would count as media if they were not skipped.
  for (int run = 1; run <= 3; ++run) {
    const CliResult result = run_cli({"-r", "-m", "equal_parts", "--parts", "2", path("album")});
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_THAT(file_names(output), ElementsAre("a_part1.wav", "a_part2.wav")) << "run " << run;
    // The first run has no output folder to skip yet, so the notice is expected only from run 2.
    if (run > 1) {
      EXPECT_THAT(std_lines(result.out_lines),
                  Contains("[跳过输出目录] " + QDir::cleanPath(output).toStdString()));
    }
  }
}

TEST_F(CliRun, OnlyFirstCopiesAShortFileUnchanged) {
  copy_medium(wav_seconds("9.5"), dir_.path(), "short.wav");
  // No --seconds is given, so this case rests on the default length being more than 9.5 s. If that
  // default is lowered, the file is no longer too short.
  const CliResult result = run_cli({"-m", "fixed_seconds", "--only-first", path("short.wav")});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_THAT(std_lines(result.out_lines), Contains("已原样复制: short.wav"));
  EXPECT_THAT(std_lines(result.out_lines),
              Contains(StartsWith("[不足固定秒数→原样复制] short.wav -> ")));
  QFile source(path("short.wav"));
  QFile copy(path("split_output/short.wav"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // Equal bytes prove a plain copy; a file written anew by ffmpeg could sound the same and still
  // differ here.
  EXPECT_EQ(source.readAll(), copy.readAll());
}

TEST_F(CliRun, AnyFailedMediumMakesTheStatusOneWhileTheOthersAreCut) {
  copy_medium(wav_seconds("10"), dir_.path(), "good.wav");
  // The .mp3 name lets the file in as a medium, so it fails only when its content is read: once in
  // the estimate and again in the processing, each with its own line.
  testing::write_text_file(path("broken.mp3"), "this is no audio at all");
  // The broken file is named first, so the pieces of good.wav show that the run went on after a
  // failure.
  const CliResult result = run_cli({path("broken.mp3"), path("good.wav")});
  EXPECT_EQ(result.exit_code, 1) << result.out.toStdString();
  EXPECT_THAT(std_lines(result.out_lines), Contains(StartsWith("[跳过预估失败] broken.mp3: ")));
  EXPECT_THAT(std_lines(result.out_lines), Contains(StartsWith("处理失败 [broken.mp3]: ")));
  EXPECT_THAT(std_lines(result.out_lines), Contains("成功处理: good.wav"));
  EXPECT_TRUE(result.err.contains("处理完成"));
  EXPECT_EQ(file_names(path("split_output")), (QStringList{"good_part1.wav", "good_part2.wav"}));

  // An entry text that is no number fails every file, before any cut.
  const CliResult unreadable = run_cli({"--parts", "two", path("good.wav")}, {});
  // The option parser accepts "two" as text, so this is a failed file with status 1 and not a
  // usage error with status 2.
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_THAT(std_lines(unreadable.out_lines), Contains(StartsWith("处理失败 [good.wav]: ")));
}

TEST_F(CliRun, BadUsageAndNoMediaExitWithTwoBeforeAnythingRuns) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  testing::write_text_file(path("notes.txt"), "text");
  // In order: an unknown method, zero workers, an unknown option, no arguments, a file that is no
  // medium, and paths that do not exist.
  const std::vector<QStringList> cases = {
      {"-m", "halves", "talk.wav"},
      {"-j", "0", "talk.wav"},
      {"--no-such-option", "talk.wav"},
      {},
      {"notes.txt"},
      {"missing.wav", "no-such-folder"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliResult result = run_cli(args, dir_.path());
    EXPECT_EQ(result.exit_code, 2);
    // Even the tool lines that open a normal run must be absent, which shows that the refusal
    // comes first.
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_TRUE(result.err.startsWith("mediasplit-cli: ")) << result.err.toStdString();
  }
  // A missing path among media gets its error line and fails; the others still run.
  const CliResult folder = run_cli({"--plan", "missing.wav", "."}, dir_.path());
  // The "." supplies talk.wav, so there is one medium left to plan and the missing path lowers the
  // status only to 1, not 2.
  EXPECT_EQ(folder.exit_code, 1) << folder.err.toStdString();
  EXPECT_EQ(folder.out_lines.size(), 1);
  EXPECT_EQ(folder.err, "mediasplit-cli: missing.wav: no such file or folder\n");
  EXPECT_FALSE(QFileInfo::exists(path("split_output")));
}

TEST_F(CliRun, MissingToolsExitWithTwoAndTheMessageOnStandardError) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // These variables could lead the program to a tool folder on the test machine, so they are taken
  // out along with the usual PATH. Only the child gets this environment; the medium above was made
  // with the test's own.
  for (const char* name : {"FFMPEG_DIR", "FFMPEG_HOME", "FFMPEG_BIN", "FFMPEG_PATH"}) {
    env.remove(name);
  }
  QDir(dir_.path()).mkpath("empty-bin");
  env.insert("PATH", path("empty-bin"));
  // Planning needs the tools too, so --plan must fail in the same way as a real run.
  for (const QStringList& mode : {QStringList{}, QStringList{"--plan"}}) {
    SCOPED_TRACE(mode.join(' ').toStdString());
    const CliResult result = run_cli(mode + QStringList{path("talk.wav")}, dir_.path(), env);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_TRUE(result.err.contains("缺少依赖")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("ffmpeg")) << result.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(path("split_output")));
}

TEST_F(CliRun, OpenFolderOpensOneOutputFolderBeforeTheProgramEnds) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  // A stand-in file manager that notes the folder it was asked to open.
  QDir(dir_.path()).mkpath("bin");
  const QString opener = path("bin/xdg-open");
  // printf '%s' writes the folder without a line end, so the note can be compared with the path as
  // it is.
  testing::write_text_file(opener,
                           ("#!/bin/sh\nprintf '%s' \"$1\" > '" + path("opened") + "'\n").toUtf8());
  // setPermissions replaces the whole set, so the present permissions are read first and the
  // execute bit is added to them.
  QFile::setPermissions(opener, QFile::permissions(opener) | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PATH", path("bin") + ":" + env.value("PATH"));

  const CliResult plain = run_cli({path("talk.wav")}, {}, env);
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_FALSE(plain.out.contains("已打开输出目录"));

  const CliResult result = run_cli({"--open-folder", path("talk.wav")}, {}, env);
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  ASSERT_FALSE(result.out_lines.isEmpty());
  // The notice comes after the summary, as the very last line.
  EXPECT_EQ(result.out_lines.last(), "已打开输出目录: " + path("split_output"));
  // The opener runs detached: give it a generous while to write its note.
  QDeadlineTimer deadline(30000);
  while (!QFileInfo::exists(path("opened")) && !deadline.hasExpired()) {
    QThread::msleep(20);
  }
  QFile note(path("opened"));
  ASSERT_TRUE(note.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(note.readAll()), path("split_output"));
}

TEST_F(CliRun, ProgressBarIsDrawnOnlyOnATerminal) {
  const QString script = QStandardPaths::findExecutable("script");
  if (script.isEmpty()) {
    GTEST_SKIP() << "no 'script' to give the program a terminal";
  }
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  // util-linux script(1) runs the command on a pseudo-terminal and copies its output.
  QProcess process;
  process.setProgram(script);
  // With -e, script returns the status of the command; without it the exit code checked below
  // would say nothing about the program. -q drops script's own messages, and /dev/null takes its
  // recording. The single quotes keep paths with spaces whole.
  process.setArguments({"-qec",
                        QStringLiteral("'%1' --parts 4 '%2'")
                            .arg(QStringLiteral(MEDIASPLIT_CLI_BINARY), path("talk.wav")),
                        "/dev/null"});
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  ASSERT_TRUE(process.waitForFinished(240000));
  EXPECT_EQ(process.exitCode(), 0);
  // The pseudo-terminal joins standard output and standard error, so the bar and the log lines
  // arrive in this one text.
  const QString terminal = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(terminal.contains("[##############################] 100%")) << terminal.toStdString();
  EXPECT_TRUE(terminal.contains("成功处理: talk.wav"));
  // Each line printed over the bar first takes the bar away.
  EXPECT_TRUE(terminal.contains("\r\x1b[K")) << terminal.toStdString();
}

}  // namespace
}  // namespace mediasplit
