// mediasplit-probe's answer lines, one JSON object per path, in plain C++.
#pragma once

// The answer lines of mediasplit-probe: one JSON object per probed path.
// Plain C++ (no FFmpeg, no Qt), so that the wording is testable on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mediasplit::probe {

// `text` as the body of a JSON string (quotes, backslashes and control
// characters escaped; other bytes passed through as they are).
std::string json_escaped(std::string_view text);

// A container duration in microseconds as ffprobe's "format=duration" prints
// it: seconds with six decimals ("%f" in the C locale), or "N/A" when the
// container has none. Ends in '\n'.
//   {"duration":"12.345678"}   {"duration":"N/A"}
std::string duration_line(std::optional<std::int64_t> duration_us);

// The length of a source from its start time, where the container gave the
// end of its streams as its duration instead: FFmpeg writes an MP4 or a
// Matroska file whose timestamps start at 10 s so that it probes as 30 s
// long, and pieces planned on that would lie past the end. `stream_ends_us`:
// where each stream ends, as far as the container tells. The duration as
// given when the start is 0 or unknown, or when no stream end is known.
std::optional<std::int64_t> content_duration_us(std::optional<std::int64_t> duration_us,
                                                std::optional<std::int64_t> start_us,
                                                const std::vector<std::int64_t>& stream_ends_us);

// The keyframes of a file's first video stream that is no cover art, in
// ffprobe's words ("%f" seconds): the container's start time ("N/A" when
// it has none) and each keyframe's time, in reading order.
struct KeyframeTexts {
  std::string start_time;
  std::vector<std::string> times;
};

// A duration line that also answers for the keyframes: null when the file
// has no such video stream. Ends in '\n'.
//   {"duration":"8.000000","keyframes":{"start_time":"0.000000","times":["0.000000","2.000000"]}}
//   {"duration":"5.015510","keyframes":null}
std::string duration_line(std::optional<std::int64_t> duration_us,
                          const std::optional<KeyframeTexts>& keyframes);

// The request prefix for a path whose keyframes are wanted with its duration.
inline constexpr std::string_view kKeyframesRequest = "keyframes:";

// The line that loads the libavformat module now, ahead of the requests
// that will need it, so that its libraries load while the caller does other
// work. Nothing answers it.
inline constexpr std::string_view kLoadLine = "load";

// The request prefix for a path whose first sound stream is wanted.
inline constexpr std::string_view kSoundRequest = "sound:";

// A file's first sound stream in the words of "ffprobe -select_streams a:0
// -show_entries stream=codec_name,sample_rate": its codec's name and its
// sample rate. Ends in '\n'.
//   {"codec":"pcm_s16le","sample_rate":44100}
std::string sound_stream_line(std::string_view codec, int sample_rate);

// A look at written pieces that the helper can't make at all (its
// libavformat module did not load): one line for the whole request, so
// that the caller reads the pieces another way. Ends in '\n'.
//   {"unread":"cannot open shared object file"}
std::string unread_line(std::string_view message);

// Why a path that is not absolute is not opened: it could read as a protocol ("a:b").
inline constexpr std::string_view kNotAbsoluteError = "not an absolute path";

// The file could not be probed. Ends in '\n'.
//   {"error":"Invalid data found when processing input"}
std::string error_line(std::string_view message);

}  // namespace mediasplit::probe
