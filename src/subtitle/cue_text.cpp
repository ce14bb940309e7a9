// Trims cue text and turns every kind of line end into LF.
#include "subtitle/cue_text.h"

#include "media/white_space.h"

namespace mediasplit {

bool is_cue_white_space(QChar c) { return is_white_space(c); }

QString trim_cue_white_space(QStringView text) { return trim_white_space(text); }

QString normalize_line_ends(QStringView text) {
  QString out;
  // The result is never longer than the input, so this one reservation is enough.
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      out += u'\n';
      // Consumes the LF of a CR LF pair; otherwise each such line end would add a blank line,
      // which separates cue blocks.
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else {
      out += c;
    }
  }
  return out;
}

QStringList parse_text_lines(QStringView text) {
  QStringList lines;
  // Done before the split, which knows only LF; a lone CR would otherwise leave two lines joined.
  const QString normalized = normalize_line_ends(text);
  for (const QStringView line : QStringView(normalized).split(u'\n')) {
    QString trimmed = trim_cue_white_space(line);
    if (!trimmed.isEmpty()) {
      lines.append(std::move(trimmed));
    }
  }
  return lines;
}

}  // namespace mediasplit
