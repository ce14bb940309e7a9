// What the command line takes in before anything runs: the cue file named
// with --cue-file, paths that name nothing, and the list on standard input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/cli_sources.h"
#include "cli/path_bytes.h"

namespace mediasplit {
namespace {

TEST(CueFileOption, CleanedLikeTheWindowsFieldThenAnchored) {
  // Blanks go first, then the quotes, and only then is a relative name joined to the folder. In
  // the other order "\"/x/a.srt\"" would begin with a quote, look relative and be joined to
  // /work/here. A name that is empty after cleaning stays empty: turned into /work/here it would
  // count as a cue file that was asked for.
  const std::vector<std::pair<QString, QString>> cases = {
      {"  \"/x/a.srt\"  ", "/x/a.srt"},
      {"\"rel.srt\"", "/work/here/rel.srt"},
      {"rel.srt", "/work/here/rel.srt"},
      {"/x/a b.srt", "/x/a b.srt"},
      {"\t \"sub/a.srt\" ", "/work/here/sub/a.srt"},
      {"   ", ""},
      {"\"\"", ""},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) {
    SplitSettings settings;
    settings.segment_file = given;
    EXPECT_EQ(anchor_settings_paths(settings, "/work/here").segment_file, expected)
        << "'" << given.toStdString() << "'";
  }
}

// Covers cue_file_problem, which answers with an error text, or with no value when the name can be
// used.
class CueFileProblem : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  void write(const QString& name) {
    QFile file(path(name));
    // A failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:00,000 --> 00:00:01,000\nHi\n");
  }
  QTemporaryDir dir_;
};

TEST_F(CueFileProblem, AnUnusableNamedFileIsSaidWhy) {
  write("cues.srt");
  QDir(dir_.path()).mkpath("folder.srt");
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.srt")).constData(), 0600), 0);
  // The link's target is never created. The check follows links, so a link to nothing is reported
  // like a missing file and not as some other kind of file.
  ASSERT_TRUE(QFile::link(path("gone.srt"), path("dangling.srt")));

  const std::vector<std::pair<QString, QString>> cases = {
      {path("missing.srt"), "no such file"},  {path("dangling.srt"), "no such file"},
      {path("folder.srt"), "is a folder"},    {path("pipe.srt"), "is not a regular file"},
      {"/dev/null", "is not a regular file"},
  };
  for (const auto& [cue_file, reason] : cases) {
    const auto problem = cue_file_problem(cue_file);
    ASSERT_TRUE(problem.has_value()) << cue_file.toStdString();
    // The message repeats the path as given, between quotes, before the reason.
    EXPECT_TRUE(problem->startsWith("--cue-file '" + cue_file + "': ")) << problem->toStdString();
    EXPECT_TRUE(problem->contains(reason)) << problem->toStdString();
  }
  EXPECT_FALSE(cue_file_problem(path("cues.srt")).has_value());
  EXPECT_FALSE(cue_file_problem("").has_value()) << "none named: the sidecars apply";
}

TEST_F(CueFileProblem, AnUnreadableFileIsAProblem) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads every file";
  }
  write("locked.srt");
  // Write permission alone: the file exists and is a regular one, so only the check for reading
  // can object.
  ASSERT_TRUE(QFile::setPermissions(path("locked.srt"), QFileDevice::WriteOwner));
  const auto problem = cue_file_problem(path("locked.srt"));
  ASSERT_TRUE(problem.has_value());
  EXPECT_TRUE(problem->contains("cannot be read")) << problem->toStdString();
}

// The files are created empty, so what is gathered can't depend on their contents: the names alone
// tell media from notes.txt.
class GatherProblems : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"a.mp3", "with space.wav", "-dash.mp3", "notes.txt"}) {
      QFile file(dir_.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
  // Problems reach the caller through the callback, one call for each, while the sources come back
  // as the result. problems_ collects over all calls within one test.
  std::vector<CliSource> gather(const QStringList& paths) {
    return gather_cli_sources(paths, false, dir_.path(),
                              [this](const QString& problem) { problems_.append(problem); });
  }
  QTemporaryDir dir_;
  QStringList problems_;
};

TEST_F(GatherProblems, EachPathThatNamesNothingGetsItsLineAndTheRestAreGathered) {
  // decode_path_bytes turns raw bytes into a QString that still marks the bad byte, which is how
  // the error can print it as \xff.
  const auto sources = gather({"missing.mp3", "a.mp3", decode_path_bytes("b\xff.mp3"),
                               "no-such-folder", "notes.txt", "with space.wav"});
  ASSERT_EQ(sources.size(), 2U);
  // The sources keep the order of the arguments, with the bad names between them leaving no gap.
  EXPECT_EQ(sources[0].listed, "a.mp3");
  EXPECT_EQ(sources[1].listed, "with space.wav");
  // A file that exists but is no medium is left out silently, as by the pickers.
  EXPECT_EQ(problems_, (QStringList{"missing.mp3: no such file or folder",
                                    "b\\xff.mp3: name is not valid UTF-8",
                                    "no-such-folder: no such file or folder"}));
}

TEST(StandardInputPaths, EachDashIsReplacedByTheListReadOnce) {
  int reads = 0;
  // Stands in for the real reading of standard input and counts its calls; a real pipe would be
  // used up after the first.
  const auto read = [&reads] {
    ++reads;
    return QByteArray("with space.wav\n\n-dash.mp3\r\nb\xff.mp3\n");
  };
  // The first "-" becomes the three listed names, ahead of z.mp3; the second adds nothing, so no
  // file is taken twice.
  const QStringList paths = with_standard_input_paths({"a.mp3", "-", "z.mp3", "-"}, read);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(paths, (QStringList{"a.mp3", "with space.wav", "-dash.mp3",
                                decode_path_bytes("b\xff.mp3"), "z.mp3"}));
  // Only an argument that is exactly "-" means standard input, so "./-" still names a file called
  // "-".
  EXPECT_EQ(with_standard_input_paths({"./-", "a.mp3"}, read), (QStringList{"./-", "a.mp3"}));
  EXPECT_EQ(reads, 1) << "no \"-\": standard input is not touched";
}

}  // namespace
}  // namespace mediasplit
