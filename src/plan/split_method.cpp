// Converts split methods to and from their names.
#include "plan/split_method.h"

#include <array>
#include <utility>

#include <QStringList>

namespace mediasplit {

namespace {

// Both directions of the conversion and the list of names read this one table. A new method needs
// a row here and a larger array size.
constexpr std::array<std::pair<SplitMethod, const char*>, 5> kMethodTexts{{
    {SplitMethod::EqualParts, "equal_parts"},
    {SplitMethod::FixedSeconds, "fixed_seconds"},
    {SplitMethod::RandomSeconds, "random_seconds"},
    {SplitMethod::SubtitleItems, "subtitle_items"},
    {SplitMethod::Silence, "silence"},
}};

}  // namespace

QString split_method_text(SplitMethod method) {
  for (const auto& [value, text] : kMethodTexts) {
    if (value == method) {
      return QString::fromLatin1(text);
    }
  }
  // A value without a row falls back to this text, so the result is never empty.
  return QStringLiteral("equal_parts");
}

QString split_method_names() {
  QStringList names;
  for (const auto& [value, name] : kMethodTexts) {
    names << QString::fromLatin1(name);
  }
  return names.join(QStringLiteral(", "));
}

std::optional<SplitMethod> parse_split_method(const QString& text) {
  for (const auto& [value, name] : kMethodTexts) {
    // The match is exact: "Silence" or " silence" gives nullopt, as an empty text does.
    if (text == QLatin1String(name)) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace mediasplit
