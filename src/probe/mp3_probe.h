// mediasplit-probe's answers for MP3 files it reads itself, without libavformat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mediasplit::probe {

// The answer to a request line "PATH", "keyframes:PATH" or "sound:PATH"
// (PATH absolute) whose file is an MP3 file that read_mp3_source reads
// (mp3/mp3_source.h): the very line libavformat's answer would be. Nothing
// for any other line or file, which libavformat then answers. Reads the
// file's head, and the rest only when the head is such an MP3 file's.
std::optional<std::string> mp3_probe_answer(std::string_view line);

}  // namespace mediasplit::probe
