// Tests the tool search on imagined processes per platform, and live with tools that vanish.
#include <map>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "media/tool_discovery_p.h"
#include "support/fake_tools.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::FakeTools;
using testing::ScopedEnv;

// Facts of an imagined process: variables, files and search-path hits are
// plain tables, so the Windows rules run everywhere.
struct FakeFacts {
  DiscoveryFacts facts;
  std::map<QString, QString> env;
  QSet<QString> files;
  std::map<QString, QString> path_hits;

  // The three look-ups consult the tables when they are called, so a test can add variables, files
  // and hits after construction, even between two searches.
  explicit FakeFacts(PlatformStyle style) {
    facts.style = style;
    facts.env = [this](const QString& name) -> std::optional<QString> {
      const auto it = env.find(name);
      // An absent name answers nullopt, as for an unset variable. A variable set to empty text is
      // a different case, which the quoting test covers with its "" value.
      if (it == env.end()) {
        return std::nullopt;
      }
      return it->second;
    };
    facts.is_file = [this](const QString& path) { return files.contains(path); };
    facts.which = [this](const QString& name) -> std::optional<QString> {
      const auto it = path_hits.find(name);
      if (it == path_hits.end()) {
        return std::nullopt;
      }
      return it->second;
    };
  }
};

// The unpack folder and the script folder are the same here, so each test built on this also
// relies on the repeated root being listed once.
FakeFacts windows_packaged() {
  FakeFacts f(PlatformStyle::Windows);
  f.facts.unpack_dir = QStringLiteral("C:\\Temp\\_pk123");
  f.facts.exe_dir = QStringLiteral("D:\\app");
  f.facts.script_dir = QStringLiteral("C:\\Temp\\_pk123");
  f.facts.working_dir = QStringLiteral("D:\\work");
  return f;
}

// The layouts tried under one root `r`, in search order: for D:\app that is D:\app\ffmpeg\bin
// first and the root D:\app itself last.
QStringList five(const QString& r) {
  return {r + "\\ffmpeg\\bin", r + "\\ffmpeg", r + "\\ffbin", r + "\\ffbin\\bin", r};
}

// Three distinct roots and the fixed folder give five entries each, and the search-path folder
// follows without the layouts under it: 4 * 5 + 1 = 21 entries.
TEST(CandidateBinDirs, WindowsPackagedProgramListsRootsInOrder) {
  FakeFacts f = windows_packaged();
  // The two hits spell one folder with different separators. Both normalise to E:\tools, so a
  // single entry ends the list.
  f.path_hits["ffprobe.exe"] = QStringLiteral("E:\\tools\\ffprobe.exe");
  f.path_hits["ffplay.exe"] = QStringLiteral("E:/tools/ffplay.exe");
  const QString t = QStringLiteral("C:\\Temp\\_pk123");
  const QStringList expected = five(t) + five("D:\\app") + five("D:\\work") +
                               five("C:\\FFmpeg\\bin") + QStringList{"E:\\tools"};
  EXPECT_EQ(_candidate_bin_dirs(f.facts), expected);
}

// Four spellings of one folder must collapse to /opt/ms, which shows that entries are compared
// after normalisation and not as given.
TEST(CandidateBinDirs, ExecutableFolderThatIsTheWorkingFolderAppearsOnce) {
  FakeFacts f(PlatformStyle::Posix);
  f.facts.exe_dir = QStringLiteral("/opt/ms");
  f.facts.script_dir = QStringLiteral("/opt/ms/");
  f.facts.working_dir = QStringLiteral("/opt/ms");
  // The "." is dropped and "x/.." cancels out, which leaves /opt/ms.
  f.env["FFMPEG_HOME"] = QStringLiteral("/opt/./ms/x/..");
  const QStringList dirs = _candidate_bin_dirs(f.facts);
  const QString cwd = QStringLiteral("/opt/ms");
  const QStringList expected = {
      "/opt/ms/ffmpeg/bin", "/opt/ms/ffmpeg", "/opt/ms/ffbin", "/opt/ms/ffbin/bin", "/opt/ms",
      // The fixed folder is a relative name here, made absolute like any other.
      "/opt/ms/C:\\FFmpeg\\bin/ffmpeg/bin", "/opt/ms/C:\\FFmpeg\\bin/ffmpeg",
      "/opt/ms/C:\\FFmpeg\\bin/ffbin", "/opt/ms/C:\\FFmpeg\\bin/ffbin/bin",
      "/opt/ms/C:\\FFmpeg\\bin"};
  EXPECT_EQ(dirs, expected);
}

// D:\app and d:\APP would be one folder to a usual Windows file system, but the comparison is of
// text, so both stay, each spelled as given.
TEST(CandidateBinDirs, LetterCaseKeptAndComparedExactlyOnWindows) {
  FakeFacts f = windows_packaged();
  // Without an unpack folder the executable's root comes first and the script's second, which
  // makes them the first ten entries.
  f.facts.unpack_dir.reset();
  f.facts.script_dir = QStringLiteral("d:\\APP");
  const QStringList dirs = _candidate_bin_dirs(f.facts);
  EXPECT_EQ(dirs.mid(0, 10), five("D:\\app") + five("d:\\APP"));
}

// White space outside the quotes goes, then the quotes, nested or doubled ones too, while white
// space inside them belongs to the path. So "' '" leaves a root of one space, but an empty pair of
// quotes leaves no root at all.
TEST(EnvDirs, QuotesAndWhiteSpaceAroundValuesAreRemoved) {
  const struct {
    const char* value;
    std::optional<QString> root;
  } cases[] = {
      {"  \"D:\\tools\\ff\"  ", QStringLiteral("D:\\tools\\ff")},
      {"\" D:\\tools\\ff \"", QStringLiteral(" D:\\tools\\ff ")},
      {"'D:\\a b'", QStringLiteral("D:\\a b")},
      {"\"'D:\\q'\"", QStringLiteral("D:\\q")},
      {"\"\"D:\\two\"\"", QStringLiteral("D:\\two")},
      {"  \"\"  ", std::nullopt},
      {"\"' '\"", QStringLiteral(" ")},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeFacts f = windows_packaged();
    f.env["FFMPEG_BIN"] = QString::fromUtf8(c.value);
    const QStringList dirs = _env_dirs(f.facts);
    if (c.root) {
      EXPECT_EQ(dirs, QStringList{*c.root}) << c.value;
    } else {
      EXPECT_TRUE(dirs.isEmpty()) << c.value;
    }
  }
}

// The variables are set out of order on purpose of the check: the result must follow DIR, HOME,
// PATH whatever order they were set in.
TEST(EnvDirs, VariablesInKeyOrderAndAFileNamesItsFolder) {
  FakeFacts f = windows_packaged();
  f.env["FFMPEG_PATH"] = QStringLiteral("D:\\x\\ffmpeg.exe");
  f.env["FFMPEG_DIR"] = QStringLiteral("D:\\dir");
  f.env["FFMPEG_HOME"] = QStringLiteral("relative\\home");
  // The value of FFMPEG_PATH is in the file table, so it names a file and its folder D:\x is what
  // the list must hold.
  f.files.insert(QStringLiteral("D:\\x\\ffmpeg.exe"));
  // The relative root comes back as written; it becomes absolute only in _candidate_bin_dirs, as
  // the next check shows.
  EXPECT_EQ(_env_dirs(f.facts), (QStringList{"D:\\dir", "relative\\home", "D:\\x"}));
  // Relative roots are taken against the working folder.
  const QStringList dirs = _candidate_bin_dirs(f.facts);
  EXPECT_TRUE(dirs.contains("D:\\work\\relative\\home\\ffmpeg\\bin"));
  // Roots from variables keep their order among themselves and come before the fixed folder.
  EXPECT_LT(dirs.indexOf("D:\\dir"), dirs.indexOf("D:\\x"));
  EXPECT_LT(dirs.indexOf("D:\\x"), dirs.indexOf("C:\\FFmpeg\\bin"));
}

// Folders are the outer order and names the inner one: every name is tried in a folder before the
// next folder gets its turn.
TEST(FindBin, WindowsExeBeforeBareNameWithinAFolderButEarlierFolderWins) {
  FakeFacts both = windows_packaged();
  both.files << "D:\\app\\ffmpeg\\bin\\ffmpeg"
             << "D:\\app\\ffmpeg\\bin\\ffmpeg.exe";
  EXPECT_EQ(_find_bin("ffmpeg", both.facts), QStringLiteral("D:\\app\\ffmpeg\\bin\\ffmpeg.exe"));

  // The bare name lies under D:\app and the .exe under D:\work, a later root, so the preferred
  // suffix does not help it.
  FakeFacts bare_first = windows_packaged();
  bare_first.files << "D:\\app\\ffmpeg\\bin\\ffmpeg"
                   << "D:\\work\\ffmpeg.exe";
  EXPECT_EQ(_find_bin("ffmpeg", bare_first.facts), QStringLiteral("D:\\app\\ffmpeg\\bin\\ffmpeg"));
}

// Each tool is searched for on its own, so the two may come from different folders. A drive root
// already ends in its separator: E:/ must give E:\ffprobe.exe, with no second backslash.
TEST(FindBin, FixedFolderAndDriveRootJoinWithOneSeparator) {
  FakeFacts f = windows_packaged();
  f.env["FFMPEG_DIR"] = QStringLiteral("E:/");
  f.files << "E:\\ffprobe.exe"
          << "C:\\FFmpeg\\bin\\ffmpeg.exe";
  const ToolPaths paths = get_ff_paths(f.facts);
  EXPECT_EQ(paths.ffmpeg, QStringLiteral("C:\\FFmpeg\\bin\\ffmpeg.exe"));
  EXPECT_EQ(paths.ffprobe, QStringLiteral("E:\\ffprobe.exe"));
}

// The same search is repeated as sources are added: nothing gives nullopt, then a search-path hit
// is taken, then a file in a candidate folder beats that hit, which is still in the table.
TEST(FindBin, SearchPathIsTheLastResortThenAbsent) {
  FakeFacts f(PlatformStyle::Posix);
  f.facts.exe_dir = f.facts.script_dir = f.facts.working_dir = QStringLiteral("/w");
  EXPECT_EQ(_find_bin("ffprobe", f.facts), std::nullopt);
  // A hit whose folder is not a candidate (the look-up may follow its own
  // rules) is still taken as the search path reports it.
  f.path_hits["ffprobe"] = QStringLiteral("/usr/local/bin/ffprobe");
  EXPECT_EQ(_find_bin("ffprobe", f.facts), QStringLiteral("/usr/local/bin/ffprobe"));
  f.files << "/w/ffbin/ffprobe";
  EXPECT_EQ(_find_bin("ffprobe", f.facts), QStringLiteral("/w/ffbin/ffprobe"));
}

// Normalising works on text alone, so no folder named here has to exist. An empty input means the
// working folder, and the result is absolute, so a name such as -rf can't be mistaken for an
// option.
TEST(NormDir, LexicalNormalisationPerPlatform) {
  // "../../../x" from /home/u climbs past the root and stops there, giving /x. On Windows "\tools"
  // takes the working folder's drive, "d:sub" continues in D:\work as the drive letters match
  // without regard to case, and "E:sub" starts at the root of E:. In a network path "..", which
  // removes only "a", leaves the server and share whole.
  const struct {
    PlatformStyle style;
    const char* wd;
    const char* in;
    const char* out;
  } cases[] = {
      {PlatformStyle::Posix, "/home/u", "", "/home/u"},
      {PlatformStyle::Posix, "/home/u", "a//b/./c/", "/home/u/a/b/c"},
      {PlatformStyle::Posix, "/home/u", "../../../x", "/x"},
      {PlatformStyle::Posix, "/home/u", "/tmp/../", "/"},
      {PlatformStyle::Posix, "/home/u", "-rf", "/home/u/-rf"},
      {PlatformStyle::Windows, "D:\\work", "", "D:\\work"},
      {PlatformStyle::Windows, "D:\\work", "a/b\\..\\c", "D:\\work\\a\\c"},
      {PlatformStyle::Windows, "D:\\work", "C:/FFmpeg//bin/", "C:\\FFmpeg\\bin"},
      {PlatformStyle::Windows, "D:\\work", "C:\\..", "C:\\"},
      {PlatformStyle::Windows, "D:\\work", "\\tools", "D:\\tools"},
      {PlatformStyle::Windows, "D:\\work", "d:sub", "D:\\work\\sub"},
      {PlatformStyle::Windows, "D:\\work", "E:sub", "E:\\sub"},
      {PlatformStyle::Windows, "D:\\work", "\\\\srv\\share\\a\\..\\ff", "\\\\srv\\share\\ff"},
      {PlatformStyle::Windows, "D:\\work", "Mixed\\CASE", "D:\\work\\Mixed\\CASE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_norm_dir(QString::fromUtf8(c.in), c.style, QString::fromUtf8(c.wd)),
              QString::fromUtf8(c.out))
        << c.in;
  }
}

TEST(MissingToolsMessage, ThreeLinesWithThePlatformHintAndNoProvider) {
  const QString message = missing_tools_message(PlatformStyle::Windows);
  EXPECT_EQ(message,
            QStringLiteral("未检测到 ffmpeg/ffprobe。\n"
                           "建议放置：<程序目录>\\ffmpeg\\bin\\ffmpeg.exe 与 ffprobe.exe（或 "
                           "<程序目录>\\ffmpeg\\ffmpeg.exe 结构也兼容）\n"
                           "已尝试自动查找：解包目录/ffmpeg(/bin)、同目录 ffmpeg(/bin)、脚本目录 "
                           "ffmpeg(/bin)、工作目录 ffmpeg(/bin)、旧 ffbin、C:\\FFmpeg\\bin、"
                           "环境变量(FFMPEG_DIR/FFMPEG_HOME/FFMPEG_BIN/FFMPEG_PATH)、PATH。"));
  EXPECT_EQ(ffmpeg_hint_text(PlatformStyle::Posix),
            QStringLiteral("建议放置：<程序目录>/ffmpeg/bin/ffmpeg 与 ffprobe（或 "
                           "<程序目录>/ffmpeg/ffmpeg 结构也兼容）"));
  // Without an argument both functions use the same default style, so the message's second line is
  // the hint on whichever platform the test runs.
  EXPECT_EQ(missing_tools_message().split('\n').value(1), ffmpeg_hint_text());
  EXPECT_EQ(missing_tools_title(), QStringLiteral("缺少依赖"));
}

// The real process: variables, files and the search path as they are now.
class LiveDiscovery : public ::testing::Test {
 protected:
  // Stands in for PATH in the tests, so that a tool installed on the machine can't be found as the
  // last resort.
  QTemporaryDir empty_path_dir_;
  // Only the variables set here steer the search.
  ScopedEnv dir_{"FFMPEG_DIR", std::nullopt};
  ScopedEnv home_{"FFMPEG_HOME", std::nullopt};
  ScopedEnv bin_{"FFMPEG_BIN", std::nullopt};
  ScopedEnv path_var_{"FFMPEG_PATH", std::nullopt};
};

// Each call must search the disk again: a remembered result would still name the removed ffprobe.
// has_ffmpeg() needs both tools, so it turns false although ffmpeg is still found.
TEST_F(LiveDiscovery, ToolRemovedWhileRunningIsNoLongerFound) {
  ScopedEnv no_search_path("PATH", empty_path_dir_.path());
  FakeTools tools;
  EXPECT_EQ(get_ff_paths().ffprobe, tools.path("ffprobe"));
  EXPECT_TRUE(has_ffmpeg());
  tools.remove("ffprobe");
  EXPECT_EQ(get_ff_paths().ffprobe, std::nullopt);
  EXPECT_EQ(get_ff_paths().ffmpeg, tools.path("ffmpeg"));
  EXPECT_FALSE(has_ffmpeg());
}

// The directory sits exactly where FFMPEG_DIR's first layout would have the tool, so a check for
// mere existence would stop there and not reach the real file in the second folder.
TEST_F(LiveDiscovery, FfmpegPathNamingTheFileAndADirectoryNamedLikeTheTool) {
  ScopedEnv no_search_path("PATH", empty_path_dir_.path());
  QTemporaryDir root;
  // A directory called ffmpeg in the first variable's folder is no match.
  QDir(root.path()).mkpath("first/ffmpeg/bin/ffmpeg");
  QDir(root.path()).mkpath("second");
  const QString real = root.filePath("second/ffmpeg");
  // An empty file is enough, since the search looks for a file of that name and does not run it.
  QFile file(real);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ScopedEnv dir("FFMPEG_DIR", root.filePath("first"));
  ScopedEnv path("FFMPEG_PATH", QStringLiteral(" \"") + real + QStringLiteral("\" "));
  EXPECT_EQ(_find_bin("ffmpeg"), real);
  EXPECT_EQ(_env_dirs(), (QStringList{root.filePath("first"), root.filePath("second")}));
  const QStringList dirs = _candidate_bin_dirs();
  // A set drops repeats, so equal sizes mean that no folder is listed twice, even where the real
  // process's own folders coincide.
  EXPECT_EQ(dirs.size(), QSet<QString>(dirs.begin(), dirs.end()).size());
}

}  // namespace
}  // namespace mediasplit
