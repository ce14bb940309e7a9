#pragma once

// Opening a source for mediasplit-probe through the local file protocol only.

#include <string>

struct AVFormatContext;

namespace mediasplit::probe {

// FFmpeg's text for an error code.
std::string av_error_text(int code);

// Opens `path` the way ffprobe does (stream info read, so that durations and
// timestamps are the same), local files only. Null, with the reason in
// `failure`, when that fails.
AVFormatContext* open_like_ffprobe(const std::string& path, std::string& failure);

}  // namespace mediasplit::probe
