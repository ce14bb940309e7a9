#include "subtitle/cue_text.h"

namespace mediasplit {

// QChar::isSpace is exactly Unicode's White_Space property (tests check this
// over the whole BMP; no White_Space character lies outside it).
bool is_cue_white_space(QChar c) { return c.isSpace(); }

QString trim_cue_white_space(QStringView text) { return text.trimmed().toString(); }

QString normalize_line_ends(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      out += u'\n';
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
