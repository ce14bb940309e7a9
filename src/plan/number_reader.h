// Entry texts read as numbers where a plan uses them, defaults for empty ones.
#pragma once

#include <QString>

#include "media/number_text.h"

namespace mediasplit {

// Entry texts are read as numbers only where they are used. For a plan, an
// empty text takes `default_text`; any other text that read_whole_number or
// read_number does not read fails the file with a UserError naming the text.
long long whole_number_or_fail(const QString& text, const QString& default_text);
double number_or_fail(const QString& text, const QString& default_text);

}  // namespace mediasplit
