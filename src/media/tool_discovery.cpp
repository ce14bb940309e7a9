// Searches the usual folders for ffmpeg, ffprobe and mediasplit-probe, and words the hints.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "media/tool_discovery_p.h"

namespace mediasplit {

namespace {

// The separator follows the given style and not the host, so the path helpers below work on plain
// text and can handle either platform's paths anywhere.
QChar separator(PlatformStyle style) {
  return style == PlatformStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

// Folds "." and ".." and empty components of a path below `root`.
QString fold_components(const QString& root, const QString& rest, QChar sep) {
  QStringList kept;
  for (const QString& part : rest.split(sep, Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) {
      continue;
    }
    if (part == QLatin1String("..")) {
      // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
      if (!kept.isEmpty()) {
        kept.removeLast();
      }
      continue;
    }
    kept.append(part);
  }
  QString joined = kept.join(sep);
  // "C:\" and "/" already end in a separator, while "\\server\share" needs one put before the
  // rest.
  if (root.isEmpty() || root.endsWith(sep)) {
    return root + joined;
  }
  return joined.isEmpty() ? root : root + sep + joined;
}

// The leading slash vanishes with the empty parts and comes back as the root: "/usr//lib/../bin"
// gives "/usr/bin".
QString norm_posix(const QString& p, const QString& working_dir) {
  const QString path = p.startsWith(QLatin1Char('/')) ? p : working_dir + QLatin1Char('/') + p;
  return fold_components(QStringLiteral("/"), path, QLatin1Char('/'));
}

// A drive root keeps its backslash only if the path had one. norm_windows() tells "C:\" from the
// drive-relative "C:" by that length.
struct WindowsRoot {
  QString root;  // "C:\", "C:", "\", "\\server\share" or empty
  QString rest;
};

// Expects backslashes only, so norm_windows() converts slashes first. The UNC test must come
// before the one for a single leading backslash, which would match those paths too.
// "\\server\share\bin" splits into "\\server\share" and "bin".
WindowsRoot split_windows_root(const QString& path) {
  if (path.startsWith(QLatin1String("\\\\"))) {
    // UNC: \\server\share is the root.
    const qsizetype server_end = path.indexOf(QLatin1Char('\\'), 2);
    if (server_end < 0) {
      // Without a share the whole path counts as the root, so folding can't remove part of it.
      return {path, {}};
    }
    const qsizetype share_end = path.indexOf(QLatin1Char('\\'), server_end + 1);
    if (share_end < 0) {
      return {path, {}};
    }
    return {path.left(share_end), path.mid(share_end + 1)};
  }
  if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) {
    if (path.size() >= 3 && path[2] == QLatin1Char('\\')) {
      return {path.left(3), path.mid(3)};
    }
    return {path.left(2), path.mid(2)};
  }
  if (path.startsWith(QLatin1Char('\\'))) {
    return {QStringLiteral("\\"), path.mid(1)};
  }
  return {{}, path};
}

// Makes the path absolute by the kind of its root, then folds it. With "D:\work" as the working
// folder, "bin" gives "D:\work\bin", "\bin" gives "D:\bin", "C:bin" gives "C:\bin" and "d:bin"
// gives "D:\work\bin".
QString norm_windows(const QString& p, const QString& working_dir) {
  QString path = p;
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  QString wd = working_dir;
  wd.replace(QLatin1Char('/'), QLatin1Char('\\'));
  const WindowsRoot parts = split_windows_root(path);
  const WindowsRoot wd_parts = split_windows_root(wd);
  if (parts.root.isEmpty()) {
    path = wd + QLatin1Char('\\') + path;
  } else if (parts.root == QLatin1String("\\")) {
    // Rooted without a drive: on the working folder's drive.
    QString drive = wd_parts.root;
    // The path brings its own leading backslash, so the drive's is cut off to avoid a double one.
    if (drive.endsWith(QLatin1Char('\\'))) {
      drive.chop(1);
    }
    path = drive + path;
  } else if (parts.root.size() == 2) {
    // "C:name" is relative to the working folder when it is on that drive.
    if (wd_parts.root.left(2).compare(parts.root, Qt::CaseInsensitive) == 0) {
      path = wd + QLatin1Char('\\') + parts.rest;
    } else {
      path = parts.root + QLatin1Char('\\') + parts.rest;
    }
  }
  // Split again, as the steps above may have given the path a new root.
  const WindowsRoot absolute = split_windows_root(path);
  return fold_components(absolute.root, absolute.rest, QLatin1Char('\\'));
}

// The folder holding the file at the normalised `path`.
QString parent_dir(const QString& path, PlatformStyle style) {
  const QChar sep = separator(style);
  const qsizetype idx = path.lastIndexOf(sep);
  if (idx < 0) {
    return {};
  }
  QString dir = path.left(idx);
  // For "/ffmpeg" the text before the last slash is empty, yet the parent is the root folder.
  if (style == PlatformStyle::Posix && dir.isEmpty()) {
    return QStringLiteral("/");
  }
  // For "C:\ffmpeg" the cut leaves "C:", which would mean the current folder of that drive; the
  // separator makes it the drive's root.
  if (style == PlatformStyle::Windows && dir.size() == 2 && dir[1] == QLatin1Char(':')) {
    return dir + sep;
  }
  return dir;
}

QString join_path(const QString& dir, const QString& name, PlatformStyle style) {
  const QChar sep = separator(style);
  // A root such as "C:\" or "/" already ends in the separator and must not get a second.
  return dir.endsWith(sep) ? dir + name : dir + sep + name;
}

// Surrounding runs of `c` removed from both ends.
QString strip_char(const QString& text, QChar c) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == c) {
    ++begin;
  }
  while (end > begin && text[end - 1] == c) {
    --end;
  }
  return text.mid(begin, end - begin);
}

QStringList executable_names(const QString& base, PlatformStyle style) {
  if (style == PlatformStyle::Windows) {
    // The order is the order of trial: a name with ".exe" wins over a bare one in the same folder.
    return {base + QStringLiteral(".exe"), base};
  }
  return {base};
}

}  // namespace

// Works on the text alone: the disk is not consulted, so the path need not exist and symbolic
// links are not resolved.
QString _norm_dir(const QString& p, PlatformStyle style, const QString& working_dir) {
  return style == PlatformStyle::Windows ? norm_windows(p, working_dir)
                                         : norm_posix(p, working_dir);
}

QString _norm_dir(const QString& p) {
  return _norm_dir(p, native_platform_style(), QDir::currentPath());
}

// This program is one native executable, never unpacked from a package.
std::optional<QString> _unpack_dir() { return std::nullopt; }

// Outside a package the executable folder is the code folder.
QString _exe_dir() { return _script_dir(); }

// The code is the executable itself; before the application object exists
// its folder cannot be learned and the working folder stands in.
QString _script_dir() {
  if (QCoreApplication::instance() != nullptr) {
    const QString dir = QCoreApplication::applicationDirPath();
    if (!dir.isEmpty()) {
      return QDir::toNativeSeparators(dir);
    }
  }
  return QDir::toNativeSeparators(QDir::currentPath());
}

// Gathers what the search needs from the system. The overloads that take facts read the
// environment, the disk and the search path only through them, so a caller can supply other facts
// and get the same search.
DiscoveryFacts current_discovery_facts() {
  DiscoveryFacts facts;
  facts.style = native_platform_style();
  facts.working_dir = QDir::toNativeSeparators(QDir::currentPath());
  facts.unpack_dir = _unpack_dir();
  facts.exe_dir = _exe_dir();
  facts.script_dir = _script_dir();
  facts.env = [](const QString& name) -> std::optional<QString> {
    const QByteArray key = name.toLocal8Bit();
    // A variable that is set but empty gives an empty string and not nothing; _env_dirs() skips
    // both.
    if (!qEnvironmentVariableIsSet(key.constData())) {
      return std::nullopt;
    }
    return qEnvironmentVariable(key.constData());
  };
  facts.is_file = [](const QString& path) { return QFileInfo(path).isFile(); };
  facts.which = [](const QString& name) -> std::optional<QString> {
    const QString hit = QStandardPaths::findExecutable(name);
    if (hit.isEmpty()) {
      return std::nullopt;
    }
    return QDir::toNativeSeparators(hit);
  };
  return facts;
}

QStringList _env_dirs(const DiscoveryFacts& facts) {
  QStringList dirs;
  for (const QString& key : _ENV_KEYS) {
    // The lookup function may be left empty in the facts; then each key counts as unset.
    const std::optional<QString> raw = facts.env ? facts.env(key) : std::nullopt;
    if (!raw || raw->isEmpty()) {
      continue;
    }
    // Spaces go first, since they would hide the quotes, then double quotes, then single ones.
    const QString value =
        strip_char(strip_char(raw->trimmed(), QLatin1Char('"')), QLatin1Char('\''));
    if (value.isEmpty()) {
      continue;
    }
    // A variable may name the executable itself: its folder is the root.
    const QString absolute = _norm_dir(value, facts.style, facts.working_dir);
    // With the file "/opt/ff/bin/ffmpeg" as value, the entry is "/opt/ff/bin". Any other value
    // goes in as written and is normalised later by _candidate_bin_dirs().
    if (facts.is_file && facts.is_file(absolute)) {
      dirs.append(parent_dir(absolute, facts.style));
    } else {
      dirs.append(value);
    }
  }
  return dirs;
}

QStringList _env_dirs() { return _env_dirs(current_discovery_facts()); }

// Builds the search list in order of priority: _find_bin() takes the first folder that holds the
// tool. The program's own folders come first, then the working folder, the variables, the fixed
// folder and last those from the search path. Moving an entry changes which copy wins when several
// are installed.
QStringList _candidate_bin_dirs(const DiscoveryFacts& facts) {
  QStringList roots;
  if (facts.unpack_dir) {
    roots.append(*facts.unpack_dir);
  }
  roots << facts.exe_dir << facts.script_dir << facts.working_dir;
  roots << _env_dirs(facts);
  roots << FF_FIXED_DIR;

  QStringList raw;
  for (const QString& root : roots) {
    if (root.isEmpty()) {
      continue;
    }
    const QString r = _norm_dir(root, facts.style, facts.working_dir);
    const QString ffmpeg = join_path(r, QStringLiteral("ffmpeg"), facts.style);
    const QString ffbin = join_path(r, QStringLiteral("ffbin"), facts.style);
    // Each root gives five folders, its own last. For "/opt/app" they are "/opt/app/ffmpeg/bin",
    // "/opt/app/ffmpeg", "/opt/app/ffbin", "/opt/app/ffbin/bin" and "/opt/app", so a copy in a
    // subfolder wins over one lying directly in the root.
    raw << join_path(ffmpeg, QStringLiteral("bin"), facts.style) << ffmpeg << ffbin
        << join_path(ffbin, QStringLiteral("bin"), facts.style) << r;
  }
  // Folders of tools the search path knows.
  const QString exe_suffix =
      facts.style == PlatformStyle::Windows ? QStringLiteral(".exe") : QString();
  // A hit for one tool adds its folder for all of them, so an ffplay on the search path can lead
  // to an ffprobe beside it.
  for (const char* name : {"ffmpeg", "ffprobe", "ffplay"}) {
    const std::optional<QString> hit =
        facts.which ? facts.which(QLatin1String(name) + exe_suffix) : std::nullopt;
    if (hit && !hit->isEmpty()) {
      raw << parent_dir(_norm_dir(*hit, facts.style, facts.working_dir), facts.style);
    }
  }

  QStringList dirs;
  for (const QString& entry : raw) {
    if (entry.isEmpty()) {
      continue;
    }
    const QString normalised = _norm_dir(entry, facts.style, facts.working_dir);
    // Repeats are common, as the executable and script folders are the same. Keeping the first one
    // preserves the priority. The comparison is exact, so spellings that differ in case both stay.
    if (!dirs.contains(normalised)) {
      dirs.append(normalised);
    }
  }
  return dirs;
}

QStringList _candidate_bin_dirs() { return _candidate_bin_dirs(current_discovery_facts()); }

// Tries every name in one folder before the next, so on Windows a bare "ffmpeg" in an earlier
// folder wins over "ffmpeg.exe" in a later one.
std::optional<QString> _find_bin(const QString& base, const DiscoveryFacts& facts) {
  const QStringList names = executable_names(base, facts.style);
  for (const QString& dir : _candidate_bin_dirs(facts)) {
    for (const QString& name : names) {
      const QString path = join_path(dir, name, facts.style);
      if (facts.is_file && facts.is_file(path)) {
        return path;
      }
    }
  }
  // The last resort is the search path itself; its hit is returned as it came, without
  // normalising.
  for (const QString& name : names) {
    const std::optional<QString> hit = facts.which ? facts.which(name) : std::nullopt;
    if (hit && !hit->isEmpty()) {
      return hit;
    }
  }
  return std::nullopt;
}

std::optional<QString> _find_bin(const QString& base) {
  return _find_bin(base, current_discovery_facts());
}

// The two tools are searched for separately, so they may come from different folders, and either
// may be missing while the other is found.
ToolPaths get_ff_paths(const DiscoveryFacts& facts) {
  ToolPaths paths;
  paths.ffmpeg = _find_bin(QStringLiteral("ffmpeg"), facts);
  paths.ffprobe = _find_bin(QStringLiteral("ffprobe"), facts);
  return paths;
}

ToolPaths get_ff_paths() { return get_ff_paths(current_discovery_facts()); }

std::optional<QString> find_probe_helper(const DiscoveryFacts& facts) {
  // The helper stands in for ffprobe, so it has to read files as the ffprobe
  // in use does: once a variable names an FFmpeg folder, only a helper beside
  // that ffprobe is taken; otherwise ours, beside the program or in the
  // package's private folder (bin/../lib/mediasplit).
  QStringList dirs;
  // Any variable with a usable value counts here, even if its folder holds no tools. For the
  // program folder "/opt/app/bin" the two places are that folder and "/opt/app/lib/mediasplit".
  if (_env_dirs(facts).isEmpty()) {
    const QString exe_dir = _norm_dir(facts.exe_dir, facts.style, facts.working_dir);
    const QString lib_dir =
        join_path(parent_dir(exe_dir, facts.style), QStringLiteral("lib"), facts.style);
    dirs << exe_dir << join_path(lib_dir, QStringLiteral("mediasplit"), facts.style);
  } else if (const std::optional<QString> ffprobe = _find_bin(QStringLiteral("ffprobe"), facts)) {
    // This is the ffprobe that get_ff_paths() would give, in whichever folder it was found. If
    // there is none, the list stays empty and no helper is returned.
    dirs << parent_dir(_norm_dir(*ffprobe, facts.style, facts.working_dir), facts.style);
  }
  for (const QString& dir : dirs) {
    for (const QString& name : executable_names(kProbeHelperName, facts.style)) {
      const QString path = join_path(dir, name, facts.style);
      if (facts.is_file && facts.is_file(path)) {
        return path;
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> find_probe_helper() { return find_probe_helper(current_discovery_facts()); }

// Needs both tools; the probe helper plays no part. Each call runs the whole search again, so a
// tool installed meanwhile is noticed.
bool has_ffmpeg() {
  const ToolPaths paths = get_ff_paths();
  return paths.ffmpeg.has_value() && paths.ffprobe.has_value();
}

QString ffmpeg_hint_text(PlatformStyle style) {
  if (style == PlatformStyle::Windows) {
    return QCoreApplication::translate(
        "Media",
        "建议放置：<程序目录>\\ffmpeg\\bin\\ffmpeg.exe 与 ffprobe.exe（或 "
        "<程序目录>\\ffmpeg\\ffmpeg.exe 结构也兼容）");
  }
  return QCoreApplication::translate("Media",
                                     "建议放置：<程序目录>/ffmpeg/bin/ffmpeg 与 ffprobe（或 "
                                     "<程序目录>/ffmpeg/ffmpeg 结构也兼容）");
}

QString ffmpeg_hint_text() { return ffmpeg_hint_text(native_platform_style()); }

// The places are written out by hand and not taken from the search, so a change in
// _candidate_bin_dirs() or in the variables it reads has to be repeated here. Only the hint in the
// middle depends on the style.
QString missing_tools_message(PlatformStyle style) {
  // Fixed text, in search order.
  return QCoreApplication::translate("Media", "未检测到 ffmpeg/ffprobe。") + QLatin1Char('\n') +
         ffmpeg_hint_text(style) + QLatin1Char('\n') +
         QCoreApplication::translate(
             "Media",
             "已尝试自动查找：解包目录/ffmpeg(/bin)、同目录 ffmpeg(/bin)、脚本目录 ffmpeg(/bin)、"
             "工作目录 ffmpeg(/bin)、旧 ffbin、C:\\FFmpeg\\bin、"
             "环境变量(FFMPEG_DIR/FFMPEG_HOME/FFMPEG_BIN/FFMPEG_PATH)、PATH。");
}

QString missing_tools_title() { return QCoreApplication::translate("Media", "缺少依赖"); }

QString missing_tools_message() { return missing_tools_message(native_platform_style()); }

}  // namespace mediasplit
