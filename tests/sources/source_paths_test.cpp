// Tests media detection, path normalising, folder walks and the source list's no-repeat rule.
#include "sources/source_paths.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace mediasplit {
namespace {

TEST(MediaExtensions, AreTheTwentyNineInTheirOrder) {
  // The order matters as well as the count: indexes 0 to 13 are the 14 audio extensions and 14 to
  // 28 the 15 video ones. A new extension moves these positions, so the numbers here must change
  // with it.
  const QStringList exts = _media_exts();
  ASSERT_EQ(exts.size(), 29);
  EXPECT_EQ(exts.first(), ".mp3");
  EXPECT_EQ(exts.at(13), ".caf");  // last audio
  EXPECT_EQ(exts.at(14), ".mp4");  // first video
  EXPECT_EQ(exts.last(), ".vob");
}

TEST(IsMedia, LooksAtTheLastComponentsExtensionOnly) {
  // Case is ignored, and only what follows the last dot counts, so "a.mp3.txt" is no media.
  // Leading dots belong to the name and start no extension, which rules out ".mp3" and "..mp3". A
  // folder's extension says nothing about the file inside it.
  const struct {
    const char* path;
    bool media;
  } cases[] = {
      {"Talk.MP3", true},
      {"movie.part1.mkv", true},
      {"clip.Mkv", true},
      {"/x/y/a.3g2", true},
      {"C:\\x\\a.ts", true},
      {".mp3", false},
      {"..mp3", false},
      {"dir/.mp3", false},
      {"song.", false},
      {"notes.txt", false},
      {"mp3", false},
      {"a.mp3.txt", false},
      {"folder.mp3/readme", false},
      {"C:\\a.mp3\\b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_is_media(QString::fromUtf8(c.path)), c.media) << c.path;
  }
}

TEST(NormalizeSourcePath, FollowsTheTextualRulesOfEachPlatform) {
  // The style is passed in, so both tables run on any platform, and the paths need not exist. A
  // ".." removes the name before it but never climbs over a root: a drive, a \\server\share pair
  // or "/". In a relative path the surplus ones stay: in "..\x\..\..\a.mp3" the second ".."
  // cancels x and the third is kept, giving "..\..\a.mp3". On POSIX exactly two leading slashes
  // are kept, while three become one. A path that cancels out entirely becomes ".".
  const struct {
    PlatformStyle style;
    const char* in;
    const char* out;
  } cases[] = {
      {PlatformStyle::Windows, "C:/a/./b/../c.MP3", "C:\\a\\c.MP3"},
      {PlatformStyle::Windows, "C:/Media/a b.mp3", "C:\\Media\\a b.mp3"},
      {PlatformStyle::Windows, "//server/share/x/../a.mp3", "\\\\server\\share\\a.mp3"},
      {PlatformStyle::Windows, "\\\\server\\\\share\\a.mp3", "\\\\server\\share\\a.mp3"},
      {PlatformStyle::Windows, "C:\\..\\a.mp3", "C:\\a.mp3"},
      {PlatformStyle::Windows, "C:\\", "C:\\"},
      {PlatformStyle::Windows, "C:/dir/", "C:\\dir"},
      {PlatformStyle::Windows, "..\\x\\..\\..\\a.mp3", "..\\..\\a.mp3"},
      {PlatformStyle::Posix, "/a//b/./c/../d.mp3", "/a/b/d.mp3"},
      {PlatformStyle::Posix, "//net/a.mp3", "//net/a.mp3"},
      {PlatformStyle::Posix, "///a.mp3", "/a.mp3"},
      {PlatformStyle::Posix, "/../a.mp3", "/a.mp3"},
      {PlatformStyle::Posix, "../a/../../b.mp3", "../../b.mp3"},
      {PlatformStyle::Posix, "a/b/", "a/b"},
      {PlatformStyle::Posix, "/", "/"},
      {PlatformStyle::Posix, "a/..", "."},
      {PlatformStyle::Posix, "C:/x", "C:/x"},
      {PlatformStyle::Posix, "a\\b.mp3", "a\\b.mp3"},  // a backslash is a name character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_source_path(QString::fromUtf8(c.in), c.style), QString::fromUtf8(c.out))
        << c.in;
  }
}

TEST(SourceItems, AppendsOnlyNewPathsAndKeepsTheOrder) {
  SourceItems items;
  // An empty list is the case that returns false.
  EXPECT_FALSE(items._append_source({}));
  EXPECT_TRUE(items._append_source({"/a.mp3", "/b.mp3"}));
  // "/a.mp3" is already listed and the second "/c.mp3" repeats within the same call, so both are
  // dropped. "/A.mp3" differs in case and counts as another path.
  EXPECT_TRUE(items._append_source({"/c.mp3", "/a.mp3", "/c.mp3", "/A.mp3"}));
  EXPECT_EQ(items.items(), QStringList({"/a.mp3", "/b.mp3", "/c.mp3", "/A.mp3"}));

  // Replacing drops repeats too, keeping the first of each.
  items._set_source({"/z.mp3", "/a.mp3", "/z.mp3"});
  EXPECT_EQ(items.items(), QStringList({"/z.mp3", "/a.mp3"}));
  EXPECT_TRUE(items._append_source({"/b.mp3"}));  // the set was rebuilt by the replace
  // True although nothing is added: the result does not tell whether the list grew.
  EXPECT_TRUE(items._append_source({"/b.mp3"}));
  EXPECT_EQ(items.items(), QStringList({"/z.mp3", "/a.mp3", "/b.mp3"}));

  items._set_source({});
  EXPECT_TRUE(items.items().isEmpty());
  // The path was listed before the list was emptied, so it can only return if the record of seen
  // paths was emptied as well.
  items._append_source({"/z.mp3"});
  EXPECT_EQ(items.items(), QStringList({"/z.mp3"}));
}

// A folder tree made of empty files: the listing looks at names and types only.
class MediaTree : public ::testing::Test {
 protected:
  // The fatal assertion keeps a test body from running without its folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Creates the parent folders as needed and returns the normalised path, the form in which the
  // listings report files, so results can be compared directly.
  QString make(const QString& relative) {
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return normalize_source_path(path);
  }
  // Returns the path as joined, without normalising it.
  QString mkdir(const QString& relative) {
    QDir().mkpath(dir_.filePath(relative));
    return dir_.filePath(relative);
  }
  QString root() const { return dir_.path(); }
  // The listing order is the file system's own: compare as sets where more
  // than one entry shares a folder.
  static QSet<QString> as_set(const QStringList& list) { return {list.begin(), list.end()}; }

  // Each test gets its own fixture object and so a fresh tree, which is removed with the object.
  QTemporaryDir dir_;
};

TEST_F(MediaTree, FlatListingTakesOnlyTheFoldersOwnMedia) {
  const QString a = make("a.MP3");
  const QString c = make("c.Mkv");
  make("b.txt");
  make(".mp3");
  make("song.");
  make("sub/d.mp3");
  mkdir("folder.mp4");  // a folder with a media name is no file
  const QStringList found = _expand_dirs({root()}, false);
  EXPECT_EQ(as_set(found), QSet<QString>({a, c}));
  // Turning the list into a set hides repeats, so the size is checked as well.
  EXPECT_EQ(found.size(), 2);
}

TEST_F(MediaTree, RecursiveWalkIsTopDownFolderBeforeEachSubfolderInTurn) {
  const QString top = make("top.mp3");
  const QString one_a = make("one/a.mp3");
  const QString one_deep = make("one/deeper/x.wav");
  const QString two_b = make("two/b.mp3");
  const QStringList found = _expand_dirs({root()}, true);
  ASSERT_EQ(found.size(), 4);
  // The root's own file comes before anything from a subfolder, whatever order the file system
  // gives.
  EXPECT_EQ(found.first(), top);
  // Each subfolder's files come together, before the next subfolder's.
  const qsizetype one = found.indexOf(one_a);
  const qsizetype two = found.indexOf(two_b);
  // Index 0 is taken by the top file, and indexOf gives -1 for a missing path, so this bound
  // catches both before the order is compared.
  ASSERT_GE(one, 1);
  ASSERT_GE(two, 1);
  // Either subfolder may come first, but "one/deeper" must follow "one" directly, not after "two".
  if (one < two) {
    EXPECT_EQ(found.mid(1), QStringList({one_a, one_deep, two_b}));
  } else {
    EXPECT_EQ(found.mid(1), QStringList({two_b, one_a, one_deep}));
  }
}

TEST_F(MediaTree, LinksToFilesCountButLinksToFoldersAreNotEntered) {
  const QString real = make("data/real.mp3");
  ASSERT_TRUE(QFile::link(dir_.filePath("data/real.mp3"), dir_.filePath("link.mp3")));
  // Entering this link would list the same file again as "loop/real.mp3".
  ASSERT_TRUE(QFile::link(dir_.filePath("data"), dir_.filePath("loop")));
  ASSERT_TRUE(QFile::link(dir_.filePath("missing.mp3"), dir_.filePath("broken.mp3")));
  const QStringList found = _expand_dirs({root()}, true);
  // The linked file appears under the link's own path, not its target's, and the link whose target
  // is missing is left out.
  EXPECT_EQ(as_set(found), QSet<QString>({real, normalize_source_path(dir_.filePath("link.mp3"))}));
  EXPECT_EQ(found.size(), 2);
}

TEST_F(MediaTree, ExpandingMixedPathsKeepsOrderAndFirstOccurrences) {
  const QString a = make("in/a.mp3");
  const QString b = make("b.mp4");
  make("notes.txt");
  // Of the six inputs two files remain: the text file and the missing path are dropped, "in"
  // expands to a.mp3, "./in/../in/a.mp3" normalises to that same file, and the last b.mp4 is a
  // repeat.
  const QStringList found = _expand_to_files(
      {dir_.filePath("b.mp4"), dir_.filePath("notes.txt"), dir_.filePath("missing.mp3"),
       dir_.filePath("in"), dir_.filePath("./in/../in/a.mp3"), dir_.filePath("b.mp4")},
      false);
  EXPECT_EQ(found, QStringList({b, a}));
  // The result follows the order of the arguments, not the alphabet or files before folders.
  EXPECT_EQ(_expand_to_files({dir_.filePath("in"), dir_.filePath("b.mp4")}, false),
            QStringList({a, b}));
  EXPECT_TRUE(_expand_to_files({dir_.filePath("notes.txt")}, true).isEmpty());
}

TEST_F(MediaTree, AFolderWhoseMediaLieInASubfolderNeedsTheRecursiveWalk) {
  const QString deep = make("outer/inner/a.mp3");
  EXPECT_TRUE(_expand_to_files({dir_.filePath("outer")}, false).isEmpty());
  EXPECT_EQ(_expand_to_files({dir_.filePath("outer")}, true), QStringList({deep}));
}

// A second recursive run must not split the first run's pieces again.
TEST_F(MediaTree, GatheringSkipsOutputFoldersAndSaysSo) {
  // Six media files are made in this tree, three of them inside output folders.
  const QString top = make("a.mp3");
  make("split_output/a_part1.mp3");
  const QString deep = make("sub/b.wav");
  // The inner "split_output" below lies in a folder already skipped, so it gets no note of its own
  // and two notes are expected, not three.
  make("sub/split_output/b_part1.wav");
  make("sub/split_output/split_output/x.mp3");
  // The whole folder name must match; a shared beginning is not enough.
  const QString look_alike = make("split_output_old/c.mp3");
  const GatheredSources gathered = gather_sources({root()}, true);
  EXPECT_EQ(as_set(gathered.files), as_set({top, deep, look_alike}));
  EXPECT_EQ(as_set(gathered.notes), as_set({"[跳过输出目录] " + root() + "/split_output",
                                            "[跳过输出目录] " + root() + "/sub/split_output"}));
  // Named on purpose, the folder itself is listed; without recursion no
  // folder is entered and nothing is said.
  EXPECT_EQ(gather_source_dirs({dir_.filePath("split_output")}, true).files,
            QStringList{normalize_source_path(dir_.filePath("split_output/a_part1.mp3"))});
  const GatheredSources flat = gather_source_dirs({root()}, false);
  EXPECT_EQ(flat.files, QStringList{top});
  EXPECT_TRUE(flat.notes.isEmpty());
  // The old entry points list everything, as before.
  EXPECT_EQ(_expand_dirs({root()}, true).size(), 6);
}

#ifdef Q_OS_LINUX
TEST_F(MediaTree, NamesThatAreNotUtf8AreReportedWithTheirBytes) {
  const QString good = make("好.mp3");
  // 0xFF and 0xFE never occur in UTF-8, and E4 BD starts a three-byte character that the dot cuts
  // short, so all four bytes must show up escaped.
  const QByteArray bad_path = QFile::encodeName(root()) + "/bad\xff\xfe\xe4\xbd.mp3";
  // The C call takes the bytes as they are, while QFile would need the name as a QString.
  FILE* created = std::fopen(bad_path.constData(), "w");
  ASSERT_NE(created, nullptr);
  std::fclose(created);
  // QTemporaryDir cannot name this file to remove it.
  struct Remove {
    QByteArray path;
    // Runs when the test body ends, before the fixture removes its folder, so the folder can then
    // be deleted.
    ~Remove() { std::remove(path.constData()); }
  } remove{bad_path};
  const GatheredSources gathered = gather_sources({root()}, true);
  EXPECT_EQ(gathered.files, QStringList{good});
  EXPECT_EQ(gathered.notes,
            QStringList{"[跳过无效文件名] " + root() + "/bad\\xFF\\xFE\\xE4\\xBD.mp3"});
}
#endif

TEST(EscapedFileName, KeepsValidUtf8AndEscapesEveryOtherByte) {
  EXPECT_EQ(escaped_file_name("plain.mp3"), QStringLiteral("plain.mp3"));
  // The three bytes of the valid character pass through, and only the stray 0xFF is escaped, as
  // two uppercase hex digits.
  EXPECT_EQ(escaped_file_name("\xe5\xa5\xbd\xff.mp3"), QString::fromUtf8("好\\xFF.mp3"));
  // ESC and DEL are valid UTF-8 but are escaped too, so a printed name cannot send control
  // sequences to a terminal.
  EXPECT_EQ(escaped_file_name("a\x1b[1m\x7f"), QStringLiteral("a\\x1B[1m\\x7F"));
  EXPECT_EQ(escaped_file_name("\xc0\x80"), QStringLiteral("\\xC0\\x80"));  // overlong NUL
  // F0 announces four bytes and only three are there, so each is escaped singly.
  EXPECT_EQ(escaped_file_name("\xf0\x9f\x98"), QStringLiteral("\\xF0\\x9F\\x98"));
}

}  // namespace
}  // namespace mediasplit
