// Numbers in text, read the same way in every locale.
#pragma once

#include <optional>

#include <QStringView>

namespace mediasplit {

// Numbers in text, read the same way in every locale. White space around is
// allowed. A whole number is an optionally signed run of ASCII digits; a
// number may add a fraction and an exponent ("5.", ".5", "1e3"). Digits of
// other scripts, digit-group separators, "nan", "inf" and values beyond the
// double range are not numbers; a value too small for a double reads as 0.
std::optional<long long> read_whole_number(QStringView text);  // nullopt beyond 64 bits
std::optional<double> read_number(QStringView text);

}  // namespace mediasplit
