// mediasplit-cli --shard: the real binary on generated media, with and
// without --plan, and the README's GNU parallel recipe on this machine.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "cli/shard.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::file_names;
using testing::run_cli;
using testing::wav_seconds;

// Checks that --shard K/N deals a set of media out to N members so that each file belongs to
// exactly one. The fixture copies one short sound under nine names in two folders and adds a link
// to the top folder, so the same files can be reached by two paths. The tests ask shard_of in
// their own process for the expected member and compare it with what the program plans or cuts.
// The path given to shard_of is relative to the folder named on the command line, or the bare file
// name when a file is named. The last test lets GNU parallel start the members and then joins
// their separate output folders.
class CliShard : public ::testing::Test {
 protected:
  // in/album holds t0..t5.wav and disc2/u0..u2.wav; mnt is a link to in.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("in/album/disc2");
    const QString medium = wav_seconds("1");
    // The nine files have equal content, so only their relative paths can tell them apart.
    for (int i = 0; i < 6; ++i) {
      copy_medium(medium, path("in/album"), QStringLiteral("t%1.wav").arg(i));
    }
    for (int i = 0; i < 3; ++i) {
      copy_medium(medium, path("in/album/disc2"), QStringLiteral("u%1.wav").arg(i));
    }
    ASSERT_TRUE(QFile::link(path("in"), path("mnt")));
  }

  QString path(const QString& name) const { return dir_.filePath(name); }

  // The files a --plan run names, below `root` ("in/album/" or "mnt/album/").
  static QStringList planned(const CliResult& result, const QString& root) {
    QStringList files;
    for (const QString& line : result.out_lines) {
      // Each output line should be one JSON object. A line that does not parse yields an empty
      // string here and fails the check on the root below.
      QString file = QJsonDocument::fromJson(line.toUtf8()).object().value("file").toString();
      // googletest's fatal ASSERT macros need a function returning void, so a helper that returns
      // a list uses EXPECT.
      EXPECT_TRUE(file.startsWith(root)) << file.toStdString();
      // Cutting the root off turns "in/album/t0.wav" and "mnt/album/t0.wav" into the same
      // "t0.wav", so the two plans can be compared.
      files.append(file.mid(root.size()));
    }
    return files;
  }

  QTemporaryDir dir_;
};

TEST_F(CliShard, PlansOfTheMembersAreDisjointCompleteAndAlikeThroughAnyMount) {
  QStringList all;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const QString shard = QStringLiteral("%1/3").arg(k);
    const CliResult real = run_cli({"--plan", "-r", "--shard", shard, "in/album"}, dir_.path());
    const CliResult linked = run_cli({"--plan", "-r", "--shard", shard, "mnt/album"}, dir_.path());
    ASSERT_EQ(real.exit_code, 0) << real.err.toStdString();
    ASSERT_EQ(linked.exit_code, 0) << linked.err.toStdString();
    const QStringList files = planned(real, "in/album/");
    // The lists are compared unsorted, so the link may change neither the choice of files nor
    // their order.
    EXPECT_EQ(files, planned(linked, "mnt/album/"));
    for (const QString& file : files) {
      EXPECT_EQ(shard_of(file, 3), k) << file.toStdString();
    }
    all += files;
  }
  all.sort();
  // The exact list covers both halves of the promise: a file planned by two members would appear
  // twice, and one planned by none would be missing.
  EXPECT_EQ(all, (QStringList{"disc2/u0.wav", "disc2/u1.wav", "disc2/u2.wav", "t0.wav", "t1.wav",
                              "t2.wav", "t3.wav", "t4.wav", "t5.wav"}));
}

TEST_F(CliShard, BadValuesExitWithTwoBeforeAnythingRuns) {
  // Members count from 1 to N, so 0/3 and 4/3 lie just outside the range; 1/0 has no members, and
  // "2" lacks the N part.
  for (const char* value : {"0/3", "4/3", "x", "1/0", "", "2"}) {
    SCOPED_TRACE(value);
    for (const QStringList& mode : {QStringList{}, QStringList{"--plan"}}) {
      const CliResult result =
          run_cli(mode + QStringList{"--shard", value, "in/album"}, dir_.path());
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
      EXPECT_TRUE(result.err.startsWith(
          QStringLiteral("mediasplit-cli: invalid shard '%1' (K/N").arg(value)))
          << result.err.toStdString();
    }
  }
  EXPECT_FALSE(QFileInfo::exists(path("in/album/split_output")));
}

TEST_F(CliShard, AnEmptyMemberExitsWithZeroAndSaysSo) {
  const int owner = shard_of("t0.wav", 2);
  // With two members, 3 minus the owner is the other one: owner 1 gives "2/2", owner 2 gives
  // "1/2".
  const QString empty = QStringLiteral("%1/2").arg(3 - owner);
  for (const QStringList& mode : {QStringList{}, QStringList{"--plan"}}) {
    SCOPED_TRACE(mode.join(' ').toStdString());
    const CliResult result =
        run_cli(mode + QStringList{"--shard", empty, "in/album/t0.wav"}, dir_.path());
    // Having nothing to do is a success, unlike finding no media at all, which ends with 2 further
    // down.
    EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_EQ(result.err, QStringLiteral("mediasplit-cli: shard %1 is empty: none of the 1 media "
                                         "files falls into it\n")
                              .arg(empty));
  }
  EXPECT_FALSE(QFileInfo::exists(path("in/album/split_output")));

  // The owner cuts it; with no media at all it is still the usual error.
  const CliResult owned =
      run_cli({"--shard", QStringLiteral("%1/2").arg(owner), "in/album/t0.wav"}, dir_.path());
  EXPECT_EQ(owned.exit_code, 0) << owned.err.toStdString();
  EXPECT_EQ(file_names(path("in/album/split_output")),
            (QStringList{"t0_part1.wav", "t0_part2.wav"}));
  const CliResult none = run_cli({"--shard", "1/2", "no-such-folder"}, dir_.path());
  EXPECT_EQ(none.exit_code, 2);
  // Only the end is compared, because a line about the missing path may come before it.
  EXPECT_TRUE(none.err.endsWith("mediasplit-cli: no media files found\n"))
      << none.err.toStdString();
}

TEST_F(CliShard, TheGnuParallelRecipeCutsEveryFileOnceOverThreeShards) {
  const QString parallel = QStandardPaths::findExecutable("parallel");
  if (parallel.isEmpty()) {
    GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
  }
  // The README's recipe, with this machine's own login ":" as the only ssh login.
  QProcess process;
  process.setWorkingDirectory(dir_.path());
  process.setProgram(parallel);
  // parallel puts each value after ":::" in place of {}, so the job for 2 runs with --shard 2/3
  // and writes below pieces/2. With -j 1 the jobs run one after another.
  process.setArguments({"-j", "1", "--sshlogin", ":", QStringLiteral(MEDIASPLIT_CLI_BINARY),
                        "--shard", "{}/3", "-r", "-o", path("pieces/{}"), path("mnt/album"),
                        ":::", "1", "2", "3"});
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  ASSERT_TRUE(process.waitForFinished(240000));
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  const QString err = QString::fromUtf8(process.readAllStandardError());
  // parallel reports failed jobs through its own exit code, so 0 means that all three members
  // succeeded.
  ASSERT_EQ(process.exitCode(), 0) << err.toStdString() << out.toStdString();

  // Each file was cut by exactly one member.
  QStringList done;
  for (const QString& line : testing::split_lines(out)) {
    if (line.startsWith("成功处理: ")) {
      done.append(line.mid(QStringLiteral("成功处理: ").size()));
    }
  }
  // The lines come member by member, so they are sorted before the comparison; a file cut twice
  // would show up as a double name.
  done.sort();
  EXPECT_EQ(done, (QStringList{"t0.wav", "t1.wav", "t2.wav", "t3.wav", "t4.wav", "t5.wav", "u0.wav",
                               "u1.wav", "u2.wav"}))
      << out.toStdString();
  // Each member wrote its own folder; together they hold every piece once.
  QStringList pieces;
  for (int k = 1; k <= 3; ++k) {
    const QStringList member = file_names(path(QStringLiteral("pieces/%1/split_output").arg(k)));
    // This depends on how shard_of spreads these nine names. New names or another way of sharding
    // could leave a member empty without any fault in the run.
    EXPECT_FALSE(member.isEmpty()) << "member " << k;
    for (const QString& piece : member) {
      // The pieces lie flat in one folder, so the source path is rebuilt from the name:
      // "u0_part1.wav" gives the stem "u0" and then "disc2/u0.wav", while "t0_part1.wav" gives
      // "t0.wav".
      const QString stem = piece.section('_', 0, 0);
      const QString relative = (stem.startsWith('u') ? "disc2/" : "") + stem + ".wav";
      EXPECT_EQ(shard_of(relative, 3), k) << piece.toStdString();
    }
    pieces += member;
  }
  pieces.sort();
  QStringList expected;
  // The stems are listed in sorted order with part 1 before part 2, so the 18 expected names match
  // the sorted pieces without another sort.
  for (const char* stem : {"t0", "t1", "t2", "t3", "t4", "t5", "u0", "u1", "u2"}) {
    expected << QStringLiteral("%1_part1.wav").arg(stem)
             << QStringLiteral("%1_part2.wav").arg(stem);
  }
  EXPECT_EQ(pieces, expected);
}

}  // namespace
}  // namespace mediasplit
