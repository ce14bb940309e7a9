// Where ffmpeg, ffprobe and the probe helper are, and what to tell the user when missing.
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "media/platform_style.h"

namespace mediasplit {

// The located ffmpeg and ffprobe executables; each a full path or absent.
struct ToolPaths {
  std::optional<QString> ffmpeg;
  std::optional<QString> ffprobe;
};

// Searches afresh on every call; nothing is cached.
ToolPaths get_ff_paths();
bool has_ffmpeg();
QString ffmpeg_hint_text();

// The error box shown when a tool is missing at the start of a run.
QString missing_tools_title();
QString missing_tools_message();

// ---------------------------------------------------------------------------
// The search itself, as pure functions over the facts of one process, so that
// the Windows rules are exercised on every platform.

// A root on every platform; elsewhere it is just a relative path.
inline const QString FF_FIXED_DIR = QStringLiteral("C:\\FFmpeg\\bin");
// The variables naming folders (or the ffmpeg file itself), in search order.
inline const QStringList _ENV_KEYS = {QStringLiteral("FFMPEG_DIR"), QStringLiteral("FFMPEG_HOME"),
                                      QStringLiteral("FFMPEG_BIN"), QStringLiteral("FFMPEG_PATH")};

// Everything the search reads from the running process and the file system.
struct DiscoveryFacts {
  PlatformStyle style = native_platform_style();
  QString working_dir;                // absolute
  std::optional<QString> unpack_dir;  // absent unless running from an unpacked package
  QString exe_dir;
  QString script_dir;
  // Value of an environment variable; absent when unset.
  std::function<std::optional<QString>(const QString& name)> env;
  // True for an existing regular file (links followed).
  std::function<bool(const QString& path)> is_file;
  // The platform's command look-up on the executable search path.
  std::function<std::optional<QString>(const QString& name)> which;
};

// The facts of this process right now (environment, working folder, files).
DiscoveryFacts current_discovery_facts();

ToolPaths get_ff_paths(const DiscoveryFacts& facts);

// mediasplit-probe, the helper that probes many files in one child: beside
// the ffprobe that a variable (FFMPEG_DIR, …) points at, or else beside this
// program or in ../lib/mediasplit from it. Absent: every probe runs ffprobe.
inline const QString kProbeHelperName = QStringLiteral("mediasplit-probe");
std::optional<QString> find_probe_helper(const DiscoveryFacts& facts);
std::optional<QString> find_probe_helper();

QString ffmpeg_hint_text(PlatformStyle style);
QString missing_tools_message(PlatformStyle style);

}  // namespace mediasplit
