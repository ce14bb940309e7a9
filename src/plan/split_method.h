// The four ways to split a file, and their names on the command line and in settings.
#pragma once

#include <optional>

#include <QString>

namespace mediasplit {

enum class SplitMethod { EqualParts, FixedSeconds, RandomSeconds, SubtitleItems, Silence };

// "equal_parts", "fixed_seconds", "random_seconds", "subtitle_items", "silence".
QString split_method_text(SplitMethod method);
std::optional<SplitMethod> parse_split_method(const QString& text);
// Every method's text in the order above, joined by ", ".
QString split_method_names();

}  // namespace mediasplit
