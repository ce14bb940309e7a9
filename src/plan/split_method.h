#pragma once

#include <QString>
#include <optional>

namespace mediasplit {

enum class SplitMethod { EqualParts, FixedSeconds, RandomSeconds, SubtitleItems };

// "equal_parts", "fixed_seconds", "random_seconds", "subtitle_items".
QString split_method_text(SplitMethod method);
std::optional<SplitMethod> parse_split_method(const QString& text);

}  // namespace mediasplit
