// Tests safe file names, their byte limits, and unique copy names across workers and runs.
#include "plan/naming.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace mediasplit {
namespace {

struct SanitizeCase {
  const char* input;
  const char* expected;
  int max_len = 80;
};

TEST(SanitizeFilenameTest, Examples) {
  const std::string letters79(79, 'a');
  const std::string with_space = letters79 + " " + std::string(20, 'b');
  const SanitizeCase cases[] = {
      {"  Hello:  World? ", "Hello_ World"},
      {"...", "未命名片段"},
      {"", "未命名片段"},
      {" \u3000\t ", "未命名片段"},
      {"a/b", "a_b"},
      {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"line one\r\nline\ttwo", "line one line two"},  // white space runs fold first
      {"a\u3000\u3000b", "a b"},
      {"_.hidden name._", "hidden name"},
      {with_space.c_str(), letters79.c_str()},  // cut at 80, trailing space removed
      {"abc", "ab", 2},
      {"ab...cd", "ab", 4},
      {"好好学习天天向上", "好好学", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_filename(QString::fromUtf8(c.input), c.max_len),
              QString::fromUtf8(c.expected))
        << c.input;
  }
}

// Characters are code points: an emoji outside the BMP is one character and
// is kept whole or dropped whole, never split into half a surrogate pair.
TEST(SanitizeFilenameTest, CountsCodePointsNotUtf16Units) {
  const QString emoji = QString::fromUtf8("😀");
  ASSERT_EQ(emoji.size(), 2);
  EXPECT_EQ(sanitize_filename(emoji + emoji + emoji, 2), emoji + emoji);
  EXPECT_EQ(sanitize_filename(QStringLiteral("a") + emoji + QStringLiteral("b"), 2),
            QStringLiteral("a") + emoji);
  // 80 code points, but a file name holds 255 bytes: 63 emoji of 4 bytes.
  const QString eighty_emoji = emoji.repeated(80);
  EXPECT_EQ(sanitize_filename(eighty_emoji + QStringLiteral("x")), emoji.repeated(63));
  EXPECT_EQ(sanitize_filename(QString(81, QLatin1Char('a'))), QString(80, QLatin1Char('a')));
}

TEST(SanitizeFilenameTest, WindowsDeviceNamesGetAnUnderscore) {
  const SanitizeCase cases[] = {
      {"CON", "CON_"},   {"con", "con_"},        {"nul.txt", "nul_.txt"},
      {" Aux ", "Aux_"}, {"COM1", "COM1_"},      {"lpt9.x.y", "lpt9_.x.y"},
      {"COM0", "COM0"},  {"CONSOLE", "CONSOLE"}, {"my con", "my con"},
      {"PRN:", "PRN_"},  // ":" becomes "_", stripped at the end, then the device rule
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_filename_for_windows(QString::fromUtf8(c.input), c.max_len),
              QString::fromUtf8(c.expected))
        << c.input;
  }
  EXPECT_EQ(sanitize_filename_for_windows(QStringLiteral("Hello:  World?")),
            QStringLiteral("Hello_ World"));
}

class UniquePathTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  void touch(const QString& name) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir dir_;
};

TEST_F(UniquePathTest, NumbersCopiesFromOne) {
  EXPECT_EQ(_unique_copy_path(path("a.mp3")), path("a.mp3"));
  touch("a.mp3");
  EXPECT_EQ(_unique_copy_path(path("a.mp3")), path("a__copy1.mp3"));
  touch("a__copy1.mp3");
  EXPECT_EQ(_unique_copy_path(path("a.mp3")), path("a__copy2.mp3"));
  touch("a__copy3.mp3");  // a gap is filled first
  touch("a__copy2.mp3");
  EXPECT_EQ(_unique_copy_path(path("a.mp3")), path("a__copy4.mp3"));
}

TEST_F(UniquePathTest, ExtensionIsTheLastDotOfTheFileName) {
  touch("talk.part1.mp4");
  EXPECT_EQ(_unique_copy_path(path("talk.part1.mp4")), path("talk.part1__copy1.mp4"));
  touch(".profile");
  EXPECT_EQ(_unique_copy_path(path(".profile")), path(".profile__copy1"));
  touch("..x.y");
  EXPECT_EQ(_unique_copy_path(path("..x.y")), path("..x__copy1.y"));
  touch("noext");
  EXPECT_EQ(_unique_copy_path(path("noext")), path("noext__copy1"));
  QDir(dir_.path()).mkdir(QStringLiteral("d.ir"));
  touch("d.ir/file");
  EXPECT_EQ(_unique_copy_path(path("d.ir/file")), path("d.ir/file__copy1"));
}

// A dangling link is taken: writing there would create its target elsewhere.
TEST_F(UniquePathTest, DanglingLinkCountsAsTaken) {
  ASSERT_TRUE(QFile::link(path("nowhere.mp3"), path("a.mp3")));
  EXPECT_EQ(_unique_copy_path(path("a.mp3")), path("a__copy1.mp3"));
}

TEST_F(UniquePathTest, SameFileUnderAnotherSpelling) {
  touch("a.mp3");
  ASSERT_TRUE(QFile::link(path("a.mp3"), path("link.mp3")));
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
  EXPECT_TRUE(is_same_file(path("a.mp3"), path("link.mp3")));
  EXPECT_TRUE(is_same_file(path("a.mp3"), path("sub/../a.mp3")));
  EXPECT_TRUE(is_same_file(path("a.mp3"), dir_.path() + QStringLiteral("/./a.mp3")));
  // A hard link is the same file under a name of its own.
  ASSERT_EQ(::link(QFile::encodeName(path("a.mp3")).constData(),
                   QFile::encodeName(path("hard.mp3")).constData()),
            0);
  EXPECT_TRUE(is_same_file(path("hard.mp3"), path("a.mp3")));
  touch("b.mp3");
  EXPECT_FALSE(is_same_file(path("a.mp3"), path("b.mp3")));
  EXPECT_FALSE(is_same_file(path("a.mp3"), path("missing.mp3")));
}

TEST_F(UniquePathTest, ReservedNamesAreNotHandedOutTwice) {
  TargetReservations targets;
  EXPECT_EQ(targets.reserve_unique(path("x.mp3")), path("x.mp3"));
  EXPECT_EQ(targets.reserve_unique(path("x.mp3")), path("x__copy1.mp3"));
  touch("x__copy2.mp3");
  EXPECT_EQ(targets.reserve_unique(path("x.mp3")), path("x__copy3.mp3"));
}

// The free-name rule alone: the wanted path, else the first copy number free.
TEST(FirstFreePath, TheWantedPathOrTheFirstFreeCopyNumber) {
  struct Case {
    const char* name;
    std::set<QString> taken;
    const char* wanted;
    const char* expected;
  };
  const Case cases[] = {
      {"free", {}, "/o/a.wav", "/o/a.wav"},
      {"taken", {"/o/a.wav"}, "/o/a.wav", "/o/a__copy1.wav"},
      {"gap_filled_first",
       {"/o/a.wav", "/o/a__copy1.wav", "/o/a__copy3.wav"},
       "/o/a.wav",
       "/o/a__copy2.wav"},
      {"no_extension", {"/o/a"}, "/o/a", "/o/a__copy1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_free_path(QString::fromUtf8(c.wanted),
                              [&](const QString& path) { return c.taken.count(path) > 0; }),
              QString::fromUtf8(c.expected))
        << c.name;
  }
}

// A source's own pieces of an earlier run count as free for its labelled
// pieces, but never a name this run already gave out, nor another file.
TEST_F(UniquePathTest, TheSourcesEarlierPiecesCountAsFree) {
  touch("hi.wav");
  touch("hi__copy1.wav");
  touch("other.wav");
  const std::set<QString> earlier{file_system_key(path("hi.wav")),
                                  file_system_key(path("hi__copy1.wav"))};
  TargetReservations run;
  EXPECT_EQ(run.reserve_unique(path("hi.wav"), earlier), path("hi.wav"));
  EXPECT_EQ(run.reserve_unique(path("hi.wav"), earlier), path("hi__copy1.wav"));
  EXPECT_EQ(run.reserve_unique(path("hi.wav"), earlier), path("hi__copy2.wav"));
  EXPECT_EQ(run.reserve_unique(path("other.wav"), earlier), path("other__copy1.wav"));
  EXPECT_TRUE(run.is_reserved(dir_.path() + QStringLiteral("/./hi.wav")));
  EXPECT_FALSE(run.is_reserved(path("other.wav")));
  // Without the list, today's names.
  TargetReservations plain;
  EXPECT_EQ(plain.reserve_unique(path("hi.wav")), path("hi__copy2.wav"));
}

// Replacing targets replace an older run's file, but not a file that another
// source of the same run was given.
TEST_F(UniquePathTest, ReplacingReservationsWithinAndAcrossRuns) {
  touch("a_part1.mp3");  // from an older run
  TargetReservations run;
  EXPECT_EQ(run.reserve_replacing(path("a_part1.mp3")), path("a_part1.mp3"));
  EXPECT_EQ(run.reserve_replacing(path("a_part1.mp3")), path("a_part1__copy1.mp3"));
  EXPECT_EQ(run.reserve_unique(path("a_part1.mp3")), path("a_part1__copy2.mp3"));
  TargetReservations next_run;
  EXPECT_EQ(next_run.reserve_replacing(path("a_part1.mp3")), path("a_part1.mp3"));
  EXPECT_EQ(QDir::cleanPath(next_run.reserve_replacing(dir_.path() + "/./a_part1.mp3")),
            path("a_part1__copy1.mp3"));  // "./" is the same target
}

TEST_F(UniquePathTest, ConcurrentWorkersNeverShareAName) {
  TargetReservations targets;
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::vector<QString>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        got[t].push_back(targets.reserve_unique(path("same.mp3")));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::set<QString> all;
  for (const auto& names : got) {
    all.insert(names.begin(), names.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

qsizetype utf8_bytes(const QString& text) { return text.toUtf8().size(); }

// Characters that cut arguments short, drive terminals or make a name read
// other than it is stored become "_".
TEST(SanitizeFilenameTest, ControlAndBidiCharactersBecomeUnderscores) {
  const struct {
    QString input;
    QString expected;
  } cases[] = {
      {QString::fromUtf16(u"a\u0000b", 3), "a_b"},
      {"a\x01"
       "b\x1f"
       "c",
       "a_b_c"},
      {"a\x7f"
       "b",
       "a_b"},
      {"\x1b[31mred\x1b[0m", "[31mred_[0m"},  // ESC at the start is "_", then stripped
      {QString::fromUtf16(u"a\u0080b\u009Fc"), "a_b_c"},
      {QString::fromUtf16(u"a\u0085b"), "a b"},  // NEL is white space
      {QString::fromUtf16(u"evil\u202Egpj.exe"), "evil_gpj.exe"},
      {QString::fromUtf16(u"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069"), "x"},
      {QString::fromUtf16(u"a\u200Bb"), QString::fromUtf16(u"a\u200Bb")},  // zero width space: kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_filename(c.input), c.expected) << c.input.toStdString();
  }
}

// The same white space as the cue readers: Unicode's White_Space, so U+180E
// and U+FEFF (format characters today) stay in the name as in the label.
TEST(SanitizeFilenameTest, WhiteSpaceIsTheCueReadersWhiteSpace) {
  const struct {
    QString label;
    QString expected;
  } cases[] = {
      {QString::fromUtf16(u"\u180EI"), QString::fromUtf16(u"\u180EI")},
      // fromUtf16 would read a leading U+FEFF as a byte-order mark.
      {QStringView(u"\uFEFFtest").toString(), QStringView(u"\uFEFFtest").toString()},
      {QString::fromUtf16(u"a\u180Eb\uFEFF"), QString::fromUtf16(u"a\u180Eb\uFEFF")},
      // A label cut to the length limit keeps its leading U+FEFF too.
      {QChar(0xFEFF) + QString(100, QChar(u'a')), QChar(0xFEFF) + QString(79, QChar(u'a'))},
      {QString::fromUtf16(u"\u3000a\u3000\u3000b\u3000"), "a b"},
      {QString::fromUtf16(u"\u00A0a\u00A0b\u00A0"), "a b"},
      {QString::fromUtf16(u"a\u00A0\u3000\u2003b"), "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_filename(c.label), c.expected) << c.label.toStdString();
    EXPECT_EQ(label_file_name(c.label, "mp3"), c.expected + ".mp3");
  }
}

// Every name stays within 255 bytes of UTF-8, cut on a code-point boundary,
// with its suffixes and extension kept.
TEST(FileNameBytes, EveryNameFitsIn255Bytes) {
  const QString emoji = QString::fromUtf8("😀");
  // 79 emoji: 79 code points (under the 80 rule) but 316 bytes.
  const QString label = label_file_name(emoji.repeated(79), "mp3");
  EXPECT_LE(utf8_bytes(label), 255);
  EXPECT_EQ(label, emoji.repeated(62) + ".mp3");  // 248 + 4 bytes
  const QString cjk_label = label_file_name(QString(100, QChar(u'好')), "flac");
  EXPECT_EQ(cjk_label, QString(80, QChar(u'好')) + ".flac");  // 80 code points, 245 bytes

  const QString base254(254, QLatin1Char('n'));
  EXPECT_EQ(part_file_name(base254, 1, 0, "mp3"), QString(245, QLatin1Char('n')) + "_part1.mp3");
  EXPECT_EQ(part_file_name(base254, 12, 3, "mp3"),
            QString(237, QLatin1Char('n')) + "_part12__copy3.mp3");
  EXPECT_EQ(part_file_name("short", 1, 0, "mp3"), QStringLiteral("short_part1.mp3"));
  // A multi-byte character that does not fit is dropped whole.
  const QString mixed = QString(243, QLatin1Char('a')) + emoji + "b";
  EXPECT_EQ(part_file_name(mixed, 1, 0, "mp3"), QString(243, QLatin1Char('a')) + "_part1.mp3");
  for (const QString& name : {label, cjk_label, part_file_name(mixed, 1, 0, "mp3")}) {
    EXPECT_TRUE(QString::fromUtf8(name.toUtf8()) == name);  // no half character
  }
}

// The only-first copy of a later same-named source keeps the byte limit too.
TEST(FileNameBytes, CopyOfALongSourceNameFits) {
  const QString name = QString(251, QLatin1Char('x')) + ".mp3";
  EXPECT_EQ(copy_file_name(name, 0), name);
  EXPECT_EQ(copy_file_name(name, 1), QString(244, QLatin1Char('x')) + "__copy1.mp3");
  EXPECT_EQ(copy_file_name(name, 12), QString(243, QLatin1Char('x')) + "__copy12.mp3");
  EXPECT_EQ(copy_file_name(QStringLiteral("a.b.mp3"), 2), QStringLiteral("a.b__copy2.mp3"));
  EXPECT_EQ(copy_file_name(QStringLiteral(".hidden"), 1), QStringLiteral(".hidden__copy1"));
}

TEST_F(UniquePathTest, CopyNamesOfALongNameFit) {
  const QString name = QString(251, QLatin1Char('x')) + ".mp3";
  touch(name);
  const QString copy = _unique_copy_path(path(name));
  EXPECT_EQ(copy, path(QString(244, QLatin1Char('x')) + "__copy1.mp3"));
  TargetReservations reservations;
  EXPECT_EQ(reservations.reserve_unique(path(name)), copy);
  EXPECT_EQ(reservations.reserve_unique(path(name)),
            path(QString(244, QLatin1Char('x')) + "__copy2.mp3"));
}

}  // namespace
}  // namespace mediasplit
