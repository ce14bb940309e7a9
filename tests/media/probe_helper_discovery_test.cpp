// Where the probe helper is looked for, on the facts of imagined processes.
#include <map>

#include <gtest/gtest.h>

#include <QSet>

#include "media/tool_discovery.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

// Checks which helper path find_probe_helper picks, without touching the real disk, environment or
// search path. Each row describes one process, and the loop turns it into DiscoveryFacts whose
// callbacks answer from the row's own containers. The rows cover the default places near the
// program and the switch to another FFmpeg folder when a variable names one.
struct HelperCase {
  const char* what;
  PlatformStyle style;
  QString exe_dir;
  std::map<QString, QString> env;
  // Exact path strings that count as existing files. A row that sets FFMPEG_DIR also lists the
  // ffprobe found under it, since the helper is expected in that ffprobe's folder.
  QSet<QString> files;
  std::map<QString, QString> path_hits;
  // nullopt means no helper is found, even if one lies beside the program: with
  // FFMPEG_DIR=/opt/ff, /usr/bin/mediasplit-probe is passed over.
  std::optional<QString> expected;
};

TEST(FindProbeHelper, BesideTheProgramOrBesideTheFfprobeAVariableNames) {
  const HelperCase cases[] = {
      {"built tree: beside the program",
       PlatformStyle::Posix,
       "/src/build",
       {},
       {"/src/build/mediasplit-probe"},
       {{"ffprobe", "/usr/bin/ffprobe"}},
       QStringLiteral("/src/build/mediasplit-probe")},
      {"package: the private folder next to bin",
       PlatformStyle::Posix,
       "/usr/bin",
       {},
       {"/usr/lib/mediasplit/mediasplit-probe"},
       {{"ffprobe", "/usr/bin/ffprobe"}},
       QStringLiteral("/usr/lib/mediasplit/mediasplit-probe")},
      {"not in the working folder or on the search path",
       PlatformStyle::Posix,
       "/opt/ms",
       {},
       {"/work/mediasplit-probe", "/usr/bin/mediasplit-probe"},
       {{"mediasplit-probe", "/usr/bin/mediasplit-probe"}},
       std::nullopt},
      {"a variable names another FFmpeg: only a helper beside its ffprobe",
       PlatformStyle::Posix,
       "/usr/bin",
       {{"FFMPEG_DIR", "/opt/ff"}},
       {"/usr/lib/mediasplit/mediasplit-probe", "/opt/ff/ffmpeg/bin/ffprobe",
        "/opt/ff/ffmpeg/bin/mediasplit-probe"},
       {},
       QStringLiteral("/opt/ff/ffmpeg/bin/mediasplit-probe")},
      {"a variable names another FFmpeg without a helper: none",
       PlatformStyle::Posix,
       "/usr/bin",
       {{"FFMPEG_DIR", "/opt/ff"}},
       {"/usr/bin/mediasplit-probe", "/opt/ff/ffprobe"},
       {},
       std::nullopt},
      {"Windows: the .exe beside the program",
       PlatformStyle::Windows,
       "D:\\app",
       {},
       {"D:\\app\\mediasplit-probe.exe"},
       {},
       QStringLiteral("D:\\app\\mediasplit-probe.exe")},
  };
  for (const HelperCase& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryFacts facts;
    facts.style = c.style;
    facts.exe_dir = c.exe_dir;
    facts.script_dir = c.exe_dir;
    // The third row puts a helper in /work, so this value makes that row prove the working folder
    // is ignored.
    facts.working_dir =
        c.style == PlatformStyle::Windows ? QStringLiteral("D:\\work") : QStringLiteral("/work");
    // Capturing the row by reference is enough because facts is used up within the same iteration.
    facts.env = [&c](const QString& name) -> std::optional<QString> {
      const auto it = c.env.find(name);
      // The explicit optional gives both branches a common type; nullopt and a bare QString have
      // none.
      return it == c.env.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    facts.is_file = [&c](const QString& path) { return c.files.contains(path); };
    facts.which = [&c](const QString& name) -> std::optional<QString> {
      const auto it = c.path_hits.find(name);
      return it == c.path_hits.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    EXPECT_EQ(find_probe_helper(facts), c.expected);
  }
}

}  // namespace
}  // namespace mediasplit
