// Shards: K/N parsing, the stable choice of a file's member, and the
// selection from gathered sources seen through two mount points.

#include "cli/shard.h"

#include <map>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "cli/cli_sources.h"

namespace mediasplit {
namespace {

TEST(ParseShard, AcceptsKOfNWithOneToN) {
  // Blanks around the whole text are dropped, and leading zeros are read as decimal, so "007/10"
  // gives member 7 of 10.
  const std::vector<std::pair<QString, Shard>> good = {
      {"1/1", {1, 1}}, {"1/3", {1, 3}}, {"3/3", {3, 3}}, {" 2/5 ", {2, 5}}, {"007/10", {7, 10}}};
  for (const auto& [text, shard] : good) {
    EXPECT_EQ(parse_shard(text), shard) << text.toStdString();
  }
}

TEST(ParseShard, RejectsEverythingElse) {
  // K must lie in 1 to N, so "0/3" and "4/3" both fail. A blank inside, as in "1 /3", is refused
  // although outer ones are accepted, and numbers too large for a 32-bit int must fail instead of
  // wrapping.
  for (const char* text : {"0/3", "4/3", "x", "1/0", "0/0", "", "/3", "1/", "1", "-1/3", "1/-3",
                           "1.5/3", "1/3/5", "1 /3", "a/b", "99999999999/99999999999"}) {
    EXPECT_FALSE(parse_shard(QString::fromUtf8(text)).has_value()) << text;
  }
}

TEST(ShardOf, IsPinnedSoThatEveryBuildAgrees) {
  // Machines running different builds must pick the same files: the first
  // eight bytes of SHA-1, big-endian, modulo N, plus one.
  const std::vector<std::tuple<QString, int, int>> pinned = {{"a.mp3", 3, 3},
                                                             {"disc 2/b c.flac", 7, 1},
                                                             {"讲座/第一课.mp4", 1000, 369},
                                                             {"t0.mp3", 2, 1},
                                                             {"anything", 1, 1}};
  // Changing the hash, the byte order or the text encoding of the path would move files between
  // members. With N = 1 the remainder is 0, so every path gives member 1.
  for (const auto& [path, count, member] : pinned) {
    EXPECT_EQ(shard_of(path, count), member) << path.toStdString() << " of " << count;
  }
}

TEST(ShardOf, SpreadsManyNamesOverEveryMember) {
  std::map<int, int> per_member;
  for (int i = 0; i < 600; ++i) {
    ++per_member[shard_of(QStringLiteral("lecture_%1.mp3").arg(i), 3)];
  }
  // A member without files has no entry in the map, so the loop below would pass over it; the size
  // check catches that.
  ASSERT_EQ(per_member.size(), 3U);
  for (const auto& [member, files] : per_member) {
    EXPECT_GT(files, 150) << "member " << member;  // 200 expected for each
  }
}

// One tree of media reached through its real path and through a link to it,
// as two machines mounting one share at different places see it.
class ShardSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir root(dir_.path());
    ASSERT_TRUE(root.mkpath("share/album/disc2"));
    for (int i = 0; i < 12; ++i) {
      touch(QStringLiteral("share/album/t%1.mp3").arg(i));
      touch(QStringLiteral("share/album/disc2/t%1.wav").arg(i));
    }
    touch("share/album/cover.jpg");
    // From here on share/album/t0.mp3 and mnt/album/t0.mp3 are one file under two paths.
    ASSERT_TRUE(QFile::link(dir_.filePath("share"), dir_.filePath("mnt")));
  }

  void touch(const QString& relative) {
    // Opening for writing is enough to create the file, which stays empty.
    QFile file(dir_.filePath(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
  }

  std::vector<CliSource> gather(const QString& mount) const {
    return gather_cli_sources({dir_.filePath(mount + "/album")}, true, dir_.path());
  }

  static QStringList relatives(const std::vector<CliSource>& sources) {
    QStringList names;
    for (const CliSource& source : sources) {
      names.append(source.relative);
    }
    // Sorted, so that comparisons don't depend on the order in which a folder is listed.
    names.sort();
    return names;
  }

  QTemporaryDir dir_;
};

TEST_F(ShardSelection, TwoMountPointsGiveTheSameMembersDisjointAndComplete) {
  const std::vector<CliSource> real = gather("share");
  const std::vector<CliSource> linked = gather("mnt");
  // 12 mp3 and 12 wav files; cover.jpg must not be gathered.
  ASSERT_EQ(real.size(), 24U);
  ASSERT_EQ(linked.size(), 24U);
  // Were the link resolved to its target, both lists would hold the same paths and the comparison
  // below would prove nothing.
  EXPECT_TRUE(linked[0].path.startsWith(dir_.filePath("mnt/album/")));

  QStringList all;
  for (int k = 1; k <= 3; ++k) {
    const QStringList through_real = relatives(select_shard(real, Shard{k, 3}));
    EXPECT_EQ(through_real, relatives(select_shard(linked, Shard{k, 3}))) << "member " << k;
    EXPECT_FALSE(through_real.isEmpty()) << "member " << k;
    all += through_real;
  }
  all.sort();
  // A file left out or chosen by two members would make the joined list differ from the full one.
  EXPECT_EQ(all, relatives(real)) << "every file in exactly one member";
  // The set drops repeats, so equal sizes also rule out a relative path that was gathered twice.
  EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
}

TEST_F(ShardSelection, AFilesMemberIgnoresTheOtherFilesAndTheirOrder) {
  // The folder's own files, then the same files named one by one, in reverse
  // order and with one left out: each keeps its member.
  const std::vector<CliSource> folder =
      gather_cli_sources({dir_.filePath("share/album")}, false, dir_.path());
  ASSERT_EQ(folder.size(), 12U);
  QStringList reversed;
  // Stopping one short of rend() leaves out the folder's first file: 12 - 1 = 11.
  for (auto it = folder.rbegin(); it != folder.rend() - 1; ++it) {
    reversed.append(it->path);
  }
  const std::vector<CliSource> named = gather_cli_sources(reversed, false, "/elsewhere");
  ASSERT_EQ(named.size(), 11U);
  std::map<QString, int> member_in_folder;
  for (const CliSource& source : folder) {
    // Keyed by full path, which both gatherings must spell alike, or at() below throws.
    member_in_folder[source.path] = shard_of(source.relative, 4);
  }
  for (const CliSource& source : named) {
    // These files lie directly in the given folder, so their relative path there is also the bare
    // name, and the same text is hashed both times.
    EXPECT_EQ(source.relative, QFileInfo(source.path).fileName());
    EXPECT_EQ(shard_of(source.relative, 4), member_in_folder.at(source.path))
        << source.path.toStdString();
  }
}

TEST_F(ShardSelection, RelativePathsUseSlashesBelowTheGivenFolder) {
  // The relative argument is resolved against the last one, the working folder.
  const std::vector<CliSource> sources = gather_cli_sources({"mnt/album"}, true, dir_.path());
  QSet<QString> names;
  for (const CliSource& source : sources) {
    names.insert(source.relative);
  }
  EXPECT_TRUE(names.contains("t0.mp3"));
  EXPECT_TRUE(names.contains("disc2/t0.wav"));
  // The given folder's own name stays out, so renaming it moves no file to another member.
  EXPECT_FALSE(names.contains("album/t0.mp3"));
}

TEST_F(ShardSelection, AMemberCanBeEmpty) {
  const std::vector<CliSource> one =
      gather_cli_sources({dir_.filePath("share/album/t0.mp3")}, false, dir_.path());
  ASSERT_EQ(one.size(), 1U);
  int empty = 0;
  for (int k = 1; k <= 4; ++k) {
    empty += select_shard(one, Shard{k, 4}).empty() ? 1 : 0;
  }
  // The single file belongs to one of the four members, which leaves three empty.
  EXPECT_EQ(empty, 3);
}

}  // namespace
}  // namespace mediasplit
