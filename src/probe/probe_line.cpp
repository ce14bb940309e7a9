// Escapes JSON text and words mediasplit-probe's duration, keyframe, sound and error lines.
#include "probe/probe_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mediasplit::probe {

// One pass, byte by byte. Multi-byte UTF-8 needs no decoding, since its bytes are all 0x80 or
// above and match no case.
std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there,
        // count as below 0x20 and be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::optional<std::int64_t> content_duration_us(std::optional<std::int64_t> duration_us,
                                                std::optional<std::int64_t> start_us,
                                                const std::vector<std::int64_t>& stream_ends_us) {
  // Differences below this are the rounding of the container's clock.
  constexpr std::int64_t kSlackUs = 1000;
  // The empty check also guards the max_element below, whose result could not be dereferenced for
  // an empty list.
  if (!duration_us || !start_us || *start_us <= 0 || stream_ends_us.empty()) {
    return duration_us;
  }
  const std::int64_t content =
      *std::max_element(stream_ends_us.begin(), stream_ends_us.end()) - *start_us;
  // Start 10 s, last end 30 s, duration 30 s: content is 20 s and replaces it. With a start of 500
  // us the difference is within the slack, so the given duration stays, as it does when content is
  // not positive.
  return content > 0 && content < *duration_us - kSlackUs ? std::optional(content) : duration_us;
}

std::string duration_line(std::optional<std::int64_t> duration_us) {
  if (!duration_us) {
    return "{\"duration\":\"N/A\"}\n";
  }
  // The same arithmetic as ffprobe (count times 1/AV_TIME_BASE as a double,
  // printed with "%f"), so that the rounding of the sixth decimal agrees.
  const double seconds = static_cast<double>(*duration_us) * (1.0 / 1000000.0);
  char text[128];
  std::snprintf(text, sizeof text, "%f", seconds);
  return std::string("{\"duration\":\"") + text + "\"}\n";
}

std::string duration_line(std::optional<std::int64_t> duration_us,
                          const std::optional<KeyframeTexts>& keyframes) {
  std::string line = duration_line(duration_us);
  // Relies on both results of the one-argument overload ending in "}\n"; change that ending and
  // this cuts the wrong characters.
  line.resize(line.size() - 2);  // the closing brace and the line end
  // No value gives null, while a value without times gives an empty "times" array.
  if (!keyframes) {
    return line + ",\"keyframes\":null}\n";
  }
  line +=
      ",\"keyframes\":{\"start_time\":\"" + json_escaped(keyframes->start_time) + "\",\"times\":[";
  for (std::size_t index = 0; index < keyframes->times.size(); ++index) {
    line += (index == 0 ? "\"" : ",\"") + json_escaped(keyframes->times[index]) + "\"";
  }
  return line + "]}}\n";
}

// The rate is written as a bare JSON number, unlike the durations, which are quoted.
std::string sound_stream_line(std::string_view codec, int sample_rate) {
  return "{\"codec\":\"" + json_escaped(codec) +
         "\",\"sample_rate\":" + std::to_string(sample_rate) + "}\n";
}

std::string unread_line(std::string_view message) {
  return "{\"unread\":\"" + json_escaped(message) + "\"}\n";
}

// Escaping turns a line break inside the message into \n, so the answer stays one line.
std::string error_line(std::string_view message) {
  return "{\"error\":\"" + json_escaped(message) + "\"}\n";
}

}  // namespace mediasplit::probe
