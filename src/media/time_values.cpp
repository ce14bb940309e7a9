// Formats and rounds times with to_chars, independent of the locale.
#include "media/time_values.h"

#include <array>
#include <charconv>

namespace mediasplit {

namespace {

// std::to_chars ignores the locale and rounds like printf in the C locale.
std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    return {};
  }
  return std::string(buffer.data(), end);
}

}  // namespace

double round_to_6_decimals(double seconds) {
  const std::string text = fixed(seconds, 6);
  double rounded = seconds;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

QString format_ffmpeg_time(double seconds) { return QString::fromStdString(fixed(seconds, 3)); }

}  // namespace mediasplit
