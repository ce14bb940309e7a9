#pragma once

#include <QString>
#include <optional>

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
inline const QString kMissingToolsTitle = QStringLiteral("缺少依赖");
QString missing_tools_message();

}  // namespace mediasplit
