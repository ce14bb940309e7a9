// The real mediasplit-cli on what it is given: paths on standard input, paths
// that name nothing or are not UTF-8, an unusable --cue-file; and --version of
// both programs, from any folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::file_names;
using testing::run_cli;
using testing::wav_seconds;

// run_cli with `input` on standard input.
CliResult run_cli_with_input(const QStringList& args, const QByteArray& input,
                             const QString& working_dir) {
  // Unlike run_cli, this starts the process itself so that it can feed the child's standard input;
  // the rest of the setup comes from prepare_cli_process.
  QProcess process;
  testing::prepare_cli_process(process, args, working_dir,
                               QProcessEnvironment::systemEnvironment());
  // Needed before start(): while standard input is redirected from a file, write() below can't
  // reach the child.
  process.setStandardInputFile(QString());  // back to a pipe
  process.start();
  EXPECT_TRUE(process.waitForStarted());
  process.write(input);
  // Closing the channel is the end of the list. A child that reads its input to the end would
  // otherwise wait until the timeout below.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(240000)) << "mediasplit-cli did not end";
  CliResult result;
  // A crash becomes -1, which matches none of the statuses expected here (0, 1 or 2), so it can't
  // pass for an ordinary failure.
  result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  result.out_lines = testing::split_lines(result.out);
  return result;
}

// The `file` value of each output line, in output order. A line that isn't a JSON object adds an
// empty string, so stray output makes the comparison with the expected list fail.
QStringList planned_files(const CliResult& result) {
  QStringList files;
  for (const QString& line : result.out_lines) {
    files.append(QJsonDocument::fromJson(line.toUtf8()).object().value("file").toString());
  }
  return files;
}

// Each test has a folder of its own, removed with the fixture. The program is run with that folder
// as its working directory, so bare names in arguments and lists resolve there.
class CliInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(CliInput, DashReadsThePathsFromStandardInputOnePerLine) {
  const QString medium = wav_seconds("1");
  QDir(dir_.path()).mkpath("album");
  copy_medium(medium, dir_.path(), "two words.wav");
  copy_medium(medium, dir_.path(), "-dash.wav");
  copy_medium(medium, dir_.path(), " lead blank.wav");
  copy_medium(medium, path("album"), "inner.wav");
  copy_medium(medium, dir_.path(), "arg.wav");
  // As `find . -name '*.wav' | mediasplit-cli -` would give them, and more.
  const QByteArray list = "two words.wav\n\n-dash.wav\n lead blank.wav\r\n" +
                          path("album").toUtf8() + "\nmissing.wav\n";

  // The list takes the place of "-", after arg.wav. Its blank line is skipped, the "\r" before a
  // line end is dropped, but a leading blank belongs to the name. The folder expands to the medium
  // inside it, shown by absolute path because it was listed that way.
  const CliResult plan = run_cli_with_input({"--plan", "arg.wav", "-"}, list, dir_.path());
  EXPECT_EQ(plan.exit_code, 1) << plan.err.toStdString();  // the missing one
  EXPECT_EQ(planned_files(plan), (QStringList{"arg.wav", "two words.wav", "-dash.wav",
                                              " lead blank.wav", path("album/inner.wav")}));
  EXPECT_EQ(plan.err, "mediasplit-cli: missing.wav: no such file or folder\n");

  // A real cut of a listed name that starts with "-": it reaches ffmpeg as a path.
  const CliResult cut = run_cli_with_input({"-o", "out", "-"}, "-dash.wav\n", dir_.path());
  EXPECT_EQ(cut.exit_code, 0) << cut.err.toStdString() << cut.out.toStdString();
  // The file name keeps its dash, and one second of sound gives two pieces under the default
  // settings.
  EXPECT_EQ(file_names(path("out/split_output")),
            (QStringList{"-dash_part1.wav", "-dash_part2.wav"}));

  // An empty list is no media, as no arguments would be.
  const CliResult empty = run_cli_with_input({"-"}, "\n\n", dir_.path());
  // Status 2, not 1: blank lines name nothing, so there is no path to blame and no work to do.
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.err, "mediasplit-cli: no media files found\n");
}

TEST_F(CliInput, APathThatNamesNothingGetsAnErrorLineAndTheRestRun) {
  copy_medium(wav_seconds("1"), dir_.path(), "good.wav");
  // The two bad paths stand on either side of the good one, so the run has to carry on past both.
  // Errors keep the order and the spelling of the arguments, down to the slash of "gone/".
  const CliResult result = run_cli({"--plan", "missing.wav", "good.wav", "gone/"}, dir_.path());
  EXPECT_EQ(result.exit_code, 1) << result.err.toStdString();
  EXPECT_EQ(planned_files(result), QStringList{"good.wav"});
  EXPECT_EQ(result.err,
            "mediasplit-cli: missing.wav: no such file or folder\n"
            "mediasplit-cli: gone/: no such file or folder\n");
}

TEST_F(CliInput, APathOnStandardInputThatNamesNothingFailsTheCutAndTheRestIsCut) {
  copy_medium(wav_seconds("1"), dir_.path(), "good.wav");
  const CliResult result =
      run_cli_with_input({"-o", "out", "-"}, "missing.wav\ngood.wav\n", dir_.path());
  EXPECT_EQ(result.exit_code, 1) << result.err.toStdString();
  // Only the first line is compared: the path error has to come first, and whatever the cut itself
  // writes to standard error afterwards doesn't matter here.
  EXPECT_EQ(result.err.split('\n').first(), "mediasplit-cli: missing.wav: no such file or folder");
  EXPECT_EQ(file_names(path("out/split_output")),
            (QStringList{"good_part1.wav", "good_part2.wav"}));
}

TEST_F(CliInput, ANameThatIsNotUtf8IsReportedWithItsBytesEscaped) {
  copy_medium(wav_seconds("1"), dir_.path(), "good.wav");
  // The file exists under its raw name; only a shell can hand such bytes over.
  const QByteArray raw_name = QFile::encodeName(path("")) + "a\xff.wav";
  // Plain open() takes the bytes as they are. A QString name would first have to be encoded, and
  // the lone 0xff byte is not valid UTF-8.
  const int fd = ::open(raw_name.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The same name is given once as an argument and once through a here-document on standard input.
  // The shell's printf turns the octal \377 into byte 255, which the error line shows as \xff.
  for (const QString& how : {QStringLiteral("\"$(printf 'a\\377.wav')\""),
                             QStringLiteral("- <<EOF\n$(printf 'a\\377.wav')\nEOF")}) {
    SCOPED_TRACE(how.toStdString());
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.setProgram("/bin/sh");
    // The first argument after the script becomes $0, so the program's path needs no quoting
    // inside the script. exec replaces the shell, so the exit code read below is the program's
    // own.
    process.setArguments(
        {"-c", QStringLiteral("exec \"$0\" --plan good.wav %1").arg(how), MEDIASPLIT_CLI_BINARY});
    process.start();
    ASSERT_TRUE(process.waitForFinished(240000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "mediasplit-cli: a\\xff.wav: name is not valid UTF-8\n");
    // One line is the plan of good.wav: the bad name did not stop it.
    EXPECT_EQ(testing::split_lines(QString::fromUtf8(process.readAllStandardOutput())).size(), 1);
  }
}

TEST_F(CliInput, ANamedCueFileThatCantBeUsedStopsTheRunBeforeItStarts) {
  copy_medium(wav_seconds("1"), dir_.path(), "talk.wav");
  // A usable sidecar: it must not stand in for the file asked for.
  testing::write_text_file(path("talk.srt"), "1\n00:00:00,000 --> 00:00:00,500\nHi\n");
  QDir(dir_.path()).mkpath("folder.srt");
  // Opening a pipe that has no writer blocks, and /dev/zero never ends. If either were read before
  // its kind is checked, the run would hang or grow instead of failing.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.srt")).constData(), 0600), 0);
  // The padded and quoted entry must give the same reason as the bare one, which shows that the
  // name is cleaned before it is looked up.
  const std::vector<std::pair<QString, QString>> cases = {
      {"missing.srt", "no such file"},        {" \"missing.srt\" ", "no such file"},
      {"folder.srt", "is a folder"},          {"pipe.srt", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
  };
  for (const auto& [cue_file, reason] : cases) {
    // Each name is tried for a cut and for a plan, ten runs in all, since both have to refuse it
    // in the same way.
    for (const QStringList& mode : {QStringList{}, QStringList{"--plan"}}) {
      SCOPED_TRACE((mode.join(' ') + " --cue-file '" + cue_file + "'").toStdString());
      const CliResult result =
          run_cli(mode + QStringList{"-m", "subtitle_items", "--cue-file", cue_file, "talk.wav"},
                  dir_.path());
      EXPECT_EQ(result.exit_code, 2);
      // Nothing on standard output means that no plan and no log line came before the refusal.
      EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
      EXPECT_TRUE(result.err.startsWith("mediasplit-cli: --cue-file '"))
          << result.err.toStdString();
      EXPECT_TRUE(result.err.contains(reason)) << result.err.toStdString();
    }
  }
  // One check after the loop covers the five cutting runs: without -o their pieces would go to
  // split_output in the working folder, and not even that folder may have been made.
  EXPECT_FALSE(QFileInfo::exists(path("split_output")));

  // Quoted and padded, a usable file is found and used.
  testing::write_text_file(path("cues.srt"), "1\n00:00:00,000 --> 00:00:00,400\nOne\n");
  const CliResult quoted =
      run_cli({"--plan", "-m", "subtitle_items", "--cue-file", "  \"cues.srt\"  ", "talk.wav"},
              dir_.path());
  EXPECT_EQ(quoted.exit_code, 0) << quoted.err.toStdString();
  // The label is the text of the cue, so it proves that cues.srt was read and that talk.srt, whose
  // text is "Hi", was not used.
  EXPECT_TRUE(quoted.out.contains("\"label\":\"One\"")) << quoted.out.toStdString();
}

TEST(ProgramVersions, BothProgramsPrintTheProjectVersionWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A Qt GUI program that can't reach a display normally aborts at startup. QT_QPA_PLATFORM goes
  // too, since an inherited value such as "offscreen" would hide that.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(name);
  }
  // The expected lines are joined from adjacent literals, so MEDIASPLIT_VERSION has to be defined
  // as a quoted string.
  const std::vector<std::pair<QString, QString>> programs = {
      {MEDIASPLIT_CLI_BINARY, "mediasplit-cli " MEDIASPLIT_VERSION "\n"},
      {MEDIASPLIT_GUI_BINARY, "mediasplit " MEDIASPLIT_VERSION "\n"}};
  for (const auto& [program, expected] : programs) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {"--version"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), expected);
  }
  QProcess help;
  help.setProcessEnvironment(env);
  help.start(MEDIASPLIT_GUI_BINARY, {"--help"});
  ASSERT_TRUE(help.waitForFinished(60000));
  EXPECT_EQ(help.exitCode(), 0);
  const QString text = QString::fromUtf8(help.readAllStandardOutput());
  EXPECT_TRUE(text.startsWith("Usage: mediasplit [options] [PATH...]\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("--version"));
}

TEST(ProgramVersions, NoProgramLoadsALibraryFromTheFolderItIsStartedIn) {
  // A folder the user happens to be in holds whatever it holds: here, a
  // "library" that the loader would fail on, were it ever searched.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // These are names the dynamic loader looks for, so a search of the working folder would find a
  // file here and fail to load it.
  for (const char* name : {"libQt6Core.so.6", "libstdc++.so.6", "libc.so.6", "libavformat.so.59"}) {
    testing::write_text_file(folder.filePath(QString::fromLatin1(name)), "not a library\n");
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // An empty entry in an inherited LD_LIBRARY_PATH means the current folder, which would fail the
  // test through the environment and not through the program.
  env.remove(QStringLiteral("LD_LIBRARY_PATH"));
  for (const QString& program :
       {QStringLiteral(MEDIASPLIT_CLI_BINARY), QStringLiteral(MEDIASPLIT_GUI_BINARY),
        QStringLiteral(MEDIASPLIT_PROBE_BINARY)}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.path());
    // A program that reads standard input gets its end at once and can't wait for a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {"--version"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A loader failure is also a normal exit, with status 127, so the exit check above can't see
    // it. The cut-off word matches both "library" and "libraries" in the loader's message.
    EXPECT_FALSE(errors.contains(QStringLiteral("shared librar"))) << errors.toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
