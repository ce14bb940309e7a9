#pragma once

// The answer lines of mediasplit-probe: one JSON object per probed path.
// Plain C++ (no FFmpeg, no Qt), so that the wording is testable on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mediasplit::probe {

// `text` as the body of a JSON string (quotes, backslashes and control
// characters escaped; other bytes passed through as they are).
std::string json_escaped(std::string_view text);

// A container duration in microseconds as ffprobe's "format=duration" prints
// it: seconds with six decimals ("%f" in the C locale), or "N/A" when the
// container has none. Ends in '\n'.
//   {"duration":"12.345678"}   {"duration":"N/A"}
std::string duration_line(std::optional<std::int64_t> duration_us);

// The file could not be probed. Ends in '\n'.
//   {"error":"Invalid data found when processing input"}
std::string error_line(std::string_view message);

}  // namespace mediasplit::probe
