// Time values of SubRip and WebVTT cues: "h:m:s" (and "m:s" for WebVTT),
// with "," or "." before the fraction. Numbers are read by std::from_chars,
// which ignores the locale.
#include "media/user_error.h"
#include "media/wide_arithmetic.h"
#include "subtitle/cue_readers.h"
#include "subtitle/cue_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace mediasplit {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII only from here on: anything else makes the field unreadable.
std::optional<std::string> ascii_field(QStringView field) {
  const QString trimmed = trim_cue_white_space(field);
  std::string out;
  out.reserve(trimmed.size());
  for (const QChar c : trimmed) {
    if (c.unicode() > 0x7f) {
      return std::nullopt;
    }
    out += static_cast<char>(c.unicode());
  }
  return out;
}

// An optionally signed run of ASCII digits, as an exact integer when it fits.
struct WholeNumber {
  bool negative = false;
  std::string digits;
};

std::optional<WholeNumber> read_whole_number(QStringView field) {
  const std::optional<std::string> text = ascii_field(field);
  if (!text || text->empty()) {
    return std::nullopt;
  }
  WholeNumber number;
  std::size_t pos = 0;
  if ((*text)[0] == '+' || (*text)[0] == '-') {
    number.negative = (*text)[0] == '-';
    pos = 1;
  }
  number.digits = text->substr(pos);
  if (number.digits.empty()) {
    return std::nullopt;
  }
  for (const char c : number.digits) {
    if (!is_ascii_digit(c)) {
      return std::nullopt;
    }
  }
  return number;
}

// A decimal number: sign, digits with an optional fraction (at least one
// digit in all), optional exponent. The words for infinity and not-a-number
// and digit-group separators are not accepted; a value beyond the range of a
// double is unreadable too.
std::optional<double> read_decimal_number(QStringView field) {
  const std::optional<std::string> text = ascii_field(field);
  if (!text) {
    return std::nullopt;
  }
  const std::string& s = *text;
  std::size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  const std::size_t number_start = pos;
  std::size_t mantissa_digits = 0;
  while (pos < s.size() && is_ascii_digit(s[pos])) {
    ++pos;
    ++mantissa_digits;
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && is_ascii_digit(s[pos])) {
      ++pos;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) {
    return std::nullopt;
  }
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      ++pos;
    }
    const std::size_t exponent_start = pos;
    while (pos < s.size() && is_ascii_digit(s[pos])) {
      ++pos;
    }
    if (pos == exponent_start) {
      return std::nullopt;
    }
  }
  if (pos != s.size()) {
    return std::nullopt;
  }
  double value = 0.0;
  const char* first = s.data() + number_start;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// hours * 3600 + minutes * 60 exactly while it fits in 64 bits, so that only
// the final sum with the seconds rounds.
std::optional<double> whole_seconds(const WholeNumber& hours, const WholeNumber& minutes) {
  std::int64_t total = 0;
  bool exact = hours.digits.size() < 19 && minutes.digits.size() < 19;
  if (exact) {
    std::int64_t h = 0;
    std::int64_t m = 0;
    std::from_chars(hours.digits.data(), hours.digits.data() + hours.digits.size(), h);
    std::from_chars(minutes.digits.data(), minutes.digits.data() + minutes.digits.size(), m);
    std::int64_t h_seconds = 0;
    std::int64_t m_seconds = 0;
    exact = !mul_overflows(h, 3600, &h_seconds) &&
            !mul_overflows(m, 60, &m_seconds) &&
            !add_overflows(hours.negative ? -h_seconds : h_seconds,
                                    minutes.negative ? -m_seconds : m_seconds, &total);
  }
  if (exact) {
    return static_cast<double>(total);
  }
  double h = 0.0;
  double m = 0.0;
  const auto h_read =
      std::from_chars(hours.digits.data(), hours.digits.data() + hours.digits.size(), h);
  const auto m_read =
      std::from_chars(minutes.digits.data(), minutes.digits.data() + minutes.digits.size(), m);
  if (h_read.ec != std::errc() || m_read.ec != std::errc()) {
    return std::nullopt;  // more digits than a double can hold
  }
  const double value = (hours.negative ? -h : h) * 3600.0 + (minutes.negative ? -m : m) * 60.0;
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

double parse_cue_time(const QString& text, bool allow_minutes_seconds, const QString& failure) {
  QString prepared = trim_cue_white_space(text);
  prepared.replace(u',', u'.');
  const QList<QStringView> fields = QStringView(prepared).split(u':');
  const auto fail = [&]() { return UserError(failure + prepared); };

  std::optional<WholeNumber> hours = WholeNumber{false, "0"};
  std::optional<WholeNumber> minutes;
  QStringView seconds_field;
  if (fields.size() == 3) {
    hours = read_whole_number(fields[0]);
    minutes = read_whole_number(fields[1]);
    seconds_field = fields[2];
  } else if (fields.size() == 2 && allow_minutes_seconds) {
    minutes = read_whole_number(fields[0]);
    seconds_field = fields[1];
  } else {
    throw fail();
  }
  const std::optional<double> seconds = read_decimal_number(seconds_field);
  if (!hours || !minutes || !seconds) {
    throw fail();
  }
  const std::optional<double> whole = whole_seconds(*hours, *minutes);
  if (!whole) {
    throw fail();
  }
  const double value = *whole + *seconds;
  if (!std::isfinite(value)) {
    throw fail();
  }
  return value;
}

}  // namespace

double _parse_srt_time(const QString& text) {
  return parse_cue_time(text, false, QStringLiteral("无效 SRT 时间: "));
}

double _parse_vtt_time(const QString& text) {
  return parse_cue_time(text, true, QStringLiteral("无效 VTT 时间: "));
}

}  // namespace mediasplit
