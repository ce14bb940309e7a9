// Plans equal, fixed and random lengths, with a cap on the piece count.
#include "plan/time_methods.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QCoreApplication>

#include "media/time_values.h"
#include "media/user_error.h"
#include "plan/number_reader.h"
#include "plan/random_lengths.h"

namespace mediasplit {

namespace {

constexpr double kShortestPiece = 0.001;
constexpr double kSmallestStep = 0.000001;

// An empty entry text reads as the control's default; an estimate takes the
// default's value for a text that does not read.
const SplitSettings kDefaults;

// The value of a default text, which always reads.
double default_number(const QString& default_text) { return *read_number(default_text); }

// No run can use millions of pieces of one file; such a plan would only
// exhaust the memory (a parts text of 10^12) or start millions of cuts.
constexpr long long kMaxPieces = 1000000;

void check_piece_count(long long count) {
  if (count > kMaxPieces) {
    throw UserError(
        QCoreApplication::translate("Plan", "片段数超过上限 %1，请调整分割参数").arg(kMaxPieces));
  }
}

Segment rounded(double start, double end) {
  return Segment{round_to_6_decimals(start), round_to_6_decimals(end), std::nullopt};
}

int clamp_to_int(double value) {
  if (!(value < static_cast<double>(INT_MAX))) {
    return INT_MAX;
  }
  return std::max(1, static_cast<int>(value));
}

// The largest whole k with k * divisor not above dividend (both positive),
// computed like a floor division of doubles: through fmod, so that a quotient
// that rounds up to a whole number does not count one piece too many.
double floor_division(double dividend, double divisor) {
  const double remainder = std::fmod(dividend, divisor);
  const double quotient = (dividend - remainder) / divisor;
  if (quotient == 0.0) {
    return 0.0;
  }
  double whole = std::floor(quotient);
  if (quotient - whole > 0.5) {
    whole += 1.0;
  }
  return whole;
}

std::vector<Segment> plan_equal_parts(double duration, const SplitSettings& settings) {
  const long long n =
      std::max(1LL, whole_number_or_fail(settings.parts_text, kDefaults.parts_text));
  const double step = std::max(kSmallestStep, duration / static_cast<double>(n));
  std::vector<Segment> plan;
  check_piece_count(n);
  plan.reserve(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) {
    const double start = static_cast<double>(i) * step;
    const double end = std::min(duration, static_cast<double>(i + 1) * step);
    plan.push_back(rounded(start, end));
  }
  return plan;
}

double fixed_piece_length(const SplitSettings& settings) {
  return std::max(kShortestPiece, number_or_fail(settings.seconds_text, kDefaults.seconds_text));
}

std::vector<Segment> plan_fixed_seconds(double duration, const SplitSettings& settings) {
  const double sec = fixed_piece_length(settings);
  if (settings.only_first) {
    return {rounded(0.0, std::min(duration, sec))};
  }
  std::vector<Segment> plan;
  double pos = 0.0;
  while (pos < duration - kTimeTolerance) {
    const double end = std::min(duration, pos + sec);
    if (!settings.keep_last && end - pos < sec - kTimeTolerance) {
      break;
    }
    check_piece_count(static_cast<long long>(plan.size()) + 1);
    plan.push_back(rounded(pos, end));
    pos = end;
  }
  return plan;
}

std::vector<Segment> plan_random_seconds(double duration, const SplitSettings& settings) {
  const double mn = std::max(kShortestPiece,
                             number_or_fail(settings.min_seconds_text, kDefaults.min_seconds_text));
  const double mx =
      std::max(mn, number_or_fail(settings.max_seconds_text, kDefaults.max_seconds_text));
  RandomLengths generator;
  std::vector<Segment> plan;
  double pos = 0.0;
  while (pos < duration - kTimeTolerance) {
    const double length = mn + (mx - mn) * generator.draw();
    const double end = std::min(duration, pos + length);
    if (!settings.keep_last && end - pos < mn - kTimeTolerance) {
      break;
    }
    check_piece_count(static_cast<long long>(plan.size()) + 1);
    plan.push_back(rounded(pos, end));
    pos = end;
  }
  return plan;
}

}  // namespace

std::vector<Segment> plan_time_segments(double duration, SplitMethod method,
                                        const SplitSettings& settings) {
  switch (method) {
    case SplitMethod::EqualParts:
      return plan_equal_parts(duration, settings);
    case SplitMethod::FixedSeconds:
      return plan_fixed_seconds(duration, settings);
    case SplitMethod::RandomSeconds:
      return plan_random_seconds(duration, settings);
    case SplitMethod::SubtitleItems:
    case SplitMethod::Silence:
      break;
  }
  return {};
}

int estimate_chunks_count(double duration_s, SplitMethod method, bool keep_last,
                          const SplitSettings& settings) {
  switch (method) {
    case SplitMethod::EqualParts: {
      const auto parts = read_whole_number(settings.parts_text);
      const long long n = std::max(1LL, parts.value_or(*read_whole_number(kDefaults.parts_text)));
      return n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }
    case SplitMethod::FixedSeconds: {
      const double sec = std::max(
          kShortestPiece,
          read_number(settings.seconds_text).value_or(default_number(kDefaults.seconds_text)));
      return clamp_to_int(keep_last ? std::ceil(duration_s / sec)
                                    : floor_division(duration_s, sec));
    }
    case SplitMethod::RandomSeconds: {
      const auto minimum = read_number(settings.min_seconds_text);
      const auto maximum = read_number(settings.max_seconds_text);
      double mn = default_number(kDefaults.min_seconds_text);
      double mx = default_number(kDefaults.max_seconds_text);
      if (minimum && maximum) {
        mn = std::max(kShortestPiece, *minimum);
        mx = std::max(mn, *maximum);
      }
      return clamp_to_int(std::trunc(duration_s / std::max(kShortestPiece, (mn + mx) / 2.0)));
    }
    case SplitMethod::SubtitleItems:
    case SplitMethod::Silence:
      break;
  }
  return 1;
}

double only_first_rule_length(const SplitSettings& settings) {
  const QString text =
      settings.seconds_text.isEmpty() ? kDefaults.seconds_text : settings.seconds_text;
  return std::max(kShortestPiece,
                  read_number(text).value_or(default_number(kDefaults.seconds_text)));
}

}  // namespace mediasplit
