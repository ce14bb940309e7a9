// Times in plans and on FFmpeg command lines: rounding, formatting and tolerance.
#pragma once

#include <QString>

namespace mediasplit {

// Times in plans: the double nearest to the value printed with six decimals.
double round_to_6_decimals(double seconds);

// Times on an FFmpeg command line: fixed point, exactly three decimals,
// correctly rounded (exact ties to even), independent of the locale.
QString format_ffmpeg_time(double seconds);

// Tolerance for comparing times.
inline constexpr double kTimeTolerance = 0.000001;

}  // namespace mediasplit
