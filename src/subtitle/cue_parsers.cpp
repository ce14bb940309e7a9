// Parses SubRip, WebVTT and LRC text into cues, skipping broken ones.
#include "subtitle/cue_parsers.h"

#include <optional>

#include <QRegularExpression>

#include "media/path_names.h"
#include "media/user_error.h"
#include "subtitle/cue_text.h"

namespace mediasplit {

namespace {

enum class BlockFormat { Srt, Vtt };

constexpr QLatin1StringView kArrow("-->");

std::optional<SubtitleItem> parse_cue_block(QStringView block, BlockFormat format) {
  QStringList lines;
  for (const QStringView line : block.split(u'\n')) {
    QString trimmed = trim_cue_white_space(line);
    if (!trimmed.isEmpty()) {
      lines.append(std::move(trimmed));
    }
  }
  if (lines.isEmpty()) {
    return std::nullopt;
  }
  if (format == BlockFormat::Vtt &&
      lines.front().startsWith(QLatin1StringView("WEBVTT"), Qt::CaseInsensitive)) {
    return std::nullopt;
  }
  // The time line comes first or after one cue number / identifier line.
  qsizetype time_index = -1;
  if (lines[0].contains(kArrow)) {
    time_index = 0;
  } else if (lines.size() > 1 && lines[1].contains(kArrow)) {
    time_index = 1;
  } else {
    return std::nullopt;
  }
  const QString& time_line = lines[time_index];
  const qsizetype arrow = time_line.indexOf(kArrow);
  const QString left = trim_cue_white_space(QStringView(time_line).left(arrow));
  const QString right = trim_cue_white_space(QStringView(time_line).mid(arrow + kArrow.size()));
  if (right.isEmpty()) {
    return std::nullopt;
  }
  // Cue settings or coordinates may follow the end time.
  qsizetype word_end = 0;
  while (word_end < right.size() && !is_cue_white_space(right[word_end])) {
    ++word_end;
  }
  const QString end_word = right.left(word_end);

  SubtitleItem item;
  try {
    if (format == BlockFormat::Srt) {
      item.start = _parse_srt_time(left);
      item.end = _parse_srt_time(end_word);
    } else {
      item.start = _parse_vtt_time(left);
      item.end = _parse_vtt_time(end_word);
    }
  } catch (const UserError&) {
    return std::nullopt;
  }
  item.text = trim_cue_white_space(lines.mid(time_index + 1).join(u' '));
  if (!(item.end > item.start) || item.text.isEmpty()) {
    return std::nullopt;
  }
  return item;
}

std::vector<SubtitleItem> parse_cue_blocks(QStringView text, BlockFormat format) {
  // One or more blank lines (lines holding only white space count as blank)
  // separate the blocks.
  const QRegularExpression separator(
      QStringLiteral("\\n%1*\\n+").arg(QStringView(kCueWhiteSpaceClass)));
  const QString normalized = normalize_line_ends(text);
  std::vector<SubtitleItem> items;
  for (const QStringView block : QStringView(normalized).split(separator)) {
    if (std::optional<SubtitleItem> item = parse_cue_block(block, format)) {
      items.push_back(*std::move(item));
    }
  }
  return items;
}

}  // namespace

std::vector<SubtitleItem> parse_srt_text(QStringView text) {
  return parse_cue_blocks(text, BlockFormat::Srt);
}

std::vector<SubtitleItem> parse_vtt_text(QStringView text) {
  return parse_cue_blocks(text, BlockFormat::Vtt);
}

std::vector<SubtitleItem> parse_lrc_lines(const QStringList& lines) {
  // Only ASCII digits; the tag must open the line. Only the first tag is read:
  // further tags stay in the text.
  const QRegularExpression time_tag(
      QStringLiteral("\\[([0-9]{1,2}):([0-9]{1,2})(?:\\.([0-9]{1,3}))?\\]"));
  struct TimedLine {
    double start;
    QString text;
  };
  std::vector<TimedLine> timed;
  for (const QString& line : lines) {
    const QRegularExpressionMatch match = time_tag.match(
        line, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch()) {
      continue;
    }
    QString text = trim_cue_white_space(QStringView(line).mid(match.capturedEnd(0)));
    if (text.isEmpty()) {
      continue;
    }
    // The fraction is padded on the right to thousandths: ".5" is 500 ms.
    const QString fraction = match.captured(3).leftJustified(3, u'0');
    const int milliseconds =
        match.captured(1).toInt() * 60000 + match.captured(2).toInt() * 1000 + fraction.toInt();
    timed.push_back({milliseconds / 1000.0, std::move(text)});
  }
  std::vector<SubtitleItem> items;
  for (std::size_t i = 0; i < timed.size(); ++i) {
    const double end = i + 1 < timed.size() ? timed[i + 1].start : timed[i].start + 3.0;
    if (end > timed[i].start) {
      items.push_back({timed[i].start, end, timed[i].text});
    }
  }
  return items;
}

QString cue_file_extension(QStringView file_name) {
  return file_name_extension(file_name).toString().toLower();
}

}  // namespace mediasplit
