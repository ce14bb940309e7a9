// Reads whole and decimal numbers from ASCII text with from_chars, whatever the locale.
#include "media/number_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include <QRegularExpression>
#include <QString>

namespace mediasplit {

namespace {

// ASCII only: QRegularExpression's \d would also take other scripts' digits,
// which std::from_chars cannot read.
const QRegularExpression& whole_number_pattern() {
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  return pattern;
}

const QRegularExpression& number_pattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
  return pattern;
}

// Out of the double range either way: true when the value is tiny (it reads
// as 0, like an underflow anywhere else), false when it is huge.
bool underflows(const std::string& digits) {
  const std::size_t exponent_at = digits.find_first_of("eE");
  const std::string mantissa = digits.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string::npos) {
    std::string text = digits.substr(exponent_at + 1);
    if (!text.empty() && text.front() == '+') {
      text.erase(0, 1);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (result.ec != std::errc()) {
      return !text.empty() && text.front() == '-';
    }
  }
  // Decimal position of the first significant digit.
  const std::size_t point = mantissa.find('.');
  const std::size_t int_end = point == std::string::npos ? mantissa.size() : point;
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string::npos) {
    return true;
  }
  const long long position = first < int_end ? static_cast<long long>(int_end - first)
                                             : -static_cast<long long>(first - int_end - 1);
  return exponent + position < 0;
}

// from_chars takes no leading "+".
std::string without_plus(const QString& trimmed) {
  std::string text = trimmed.toStdString();
  if (!text.empty() && text.front() == '+') {
    text.erase(0, 1);
  }
  return text;
}

}  // namespace

std::optional<long long> read_whole_number(QStringView text) {
  const QString trimmed = text.trimmed().toString();
  if (!whole_number_pattern().match(trimmed).hasMatch()) {
    return std::nullopt;
  }
  const std::string digits = without_plus(trimmed);
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;  // beyond 64 bits
  }
  return value;
}

std::optional<double> read_number(QStringView text) {
  const QString trimmed = text.trimmed().toString();
  if (!number_pattern().match(trimmed).hasMatch()) {
    return std::nullopt;
  }
  const std::string digits = without_plus(trimmed);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range && underflows(digits)) {
    return 0.0;
  }
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace mediasplit
