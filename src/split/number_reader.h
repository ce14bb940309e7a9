#pragma once

#include <QString>
#include <optional>

namespace mediasplit {

// Entry texts are read as numbers only where they are used, the same way in
// every locale. A whole number is an optionally signed run of ASCII digits; a
// number may add a fraction and an exponent. White space around is allowed;
// "nan", "inf" and values beyond the double range are not numbers.
std::optional<long long> read_whole_number(const QString& text);
std::optional<double> read_number(const QString& text);

// The same, for a plan: an empty text takes `default_text`, any other text
// that does not read fails the file with a UserError naming the text.
long long whole_number_or_fail(const QString& text, const QString& default_text);
double number_or_fail(const QString& text, const QString& default_text);

}  // namespace mediasplit
