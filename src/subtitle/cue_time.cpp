// Time values of SubRip and WebVTT cues: "h:m:s" (and "m:s" for WebVTT),
// with "," or "." before the fraction, numbers read the same in every locale.
#include <cmath>
#include <cstdint>
#include <optional>

#include <QCoreApplication>

#include "media/number_text.h"
#include "media/user_error.h"
#include "media/wide_arithmetic.h"
#include "subtitle/cue_readers.h"
#include "subtitle/cue_text.h"

namespace mediasplit {

namespace {

// Hours or minutes: a whole number. Beyond 64 bits it is still read, as a
// double, for the range check of the whole time to reject.
std::optional<double> read_whole_field(QStringView field, std::int64_t* exact) {
  if (const std::optional<long long> value = read_whole_number(field)) {
    *exact = *value;
    return static_cast<double>(*value);
  }
  const bool has_fraction_or_exponent =
      field.contains(u'.') || field.contains(u'e') || field.contains(u'E');
  return has_fraction_or_exponent ? std::nullopt : read_number(field);
}

// hours * 3600 + minutes * 60 exactly while it fits in 64 bits, so that only
// the final sum with the seconds rounds.
std::optional<double> whole_seconds(QStringView hours_field, QStringView minutes_field) {
  std::int64_t h = 0;
  std::int64_t m = 0;
  const std::optional<double> hours = read_whole_field(hours_field, &h);
  const std::optional<double> minutes = read_whole_field(minutes_field, &m);
  if (!hours || !minutes) {
    return std::nullopt;
  }
  std::int64_t h_seconds = 0;
  std::int64_t m_seconds = 0;
  std::int64_t total = 0;
  const bool exact = *hours == static_cast<double>(h) && *minutes == static_cast<double>(m) &&
                     !mul_overflows(h, 3600, &h_seconds) && !mul_overflows(m, 60, &m_seconds) &&
                     !add_overflows(h_seconds, m_seconds, &total);
  if (exact) {
    return static_cast<double>(total);
  }
  const double value = *hours * 3600.0 + *minutes * 60.0;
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

  QStringView hours_field = u"0";
  QStringView minutes_field;
  QStringView seconds_field;
  if (fields.size() == 3) {
    hours_field = fields[0];
    minutes_field = fields[1];
    seconds_field = fields[2];
  } else if (fields.size() == 2 && allow_minutes_seconds) {
    minutes_field = fields[0];
    seconds_field = fields[1];
  } else {
    throw fail();
  }
  const std::optional<double> seconds = read_number(seconds_field);
  const std::optional<double> whole = whole_seconds(hours_field, minutes_field);
  if (!seconds || !whole) {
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
  return parse_cue_time(text, false, QCoreApplication::translate("Subtitle", "无效 SRT 时间: "));
}

double _parse_vtt_time(const QString& text) {
  return parse_cue_time(text, true, QCoreApplication::translate("Subtitle", "无效 VTT 时间: "));
}

}  // namespace mediasplit
