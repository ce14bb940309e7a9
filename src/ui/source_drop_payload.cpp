// Parses list-form drop text (braces, quotes, backslash escapes), or one path per line.
#include <optional>

#include "ui/source_drop_mime.h"

namespace mediasplit {

namespace {

bool is_space(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

bool is_octal(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('7'); }

int digit_value(QChar c, int base) {
  const int value = c.isDigit() ? c.digitValue()
                    : (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                        ? c.toLower().unicode() - 'a' + 10
                        : -1;
  return value < base ? value : -1;
}

// Reads up to `max_digits` digits of `base` from text[pos]; advances pos.
std::optional<char32_t> read_number(const QString& text, qsizetype& pos, int max_digits, int base) {
  char32_t value = 0;
  int digits = 0;
  for (; digits < max_digits && pos < text.size(); ++digits, ++pos) {
    const int digit = digit_value(text.at(pos), base);
    if (digit < 0 || !text.at(pos).isLetterOrNumber() || text.at(pos).unicode() > 127) {
      break;
    }
    value = value * base + static_cast<char32_t>(digit);
  }
  if (digits == 0) {
    return std::nullopt;
  }
  return value;
}

// One backslash sequence starting at text[pos] == '\\'; appends what it
// stands for and advances pos past it.
void read_escape(const QString& text, qsizetype& pos, QString& out) {
  ++pos;  // the backslash
  if (pos >= text.size()) {
    out += QLatin1Char('\\');
    return;
  }
  const QChar c = text.at(pos);
  ++pos;
  switch (c.unicode()) {
    case 'a':
      out += QChar(0x07);
      return;
    case 'b':
      out += QChar(0x08);
      return;
    case 'f':
      out += QChar(0x0c);
      return;
    case 'n':
      out += QChar(0x0a);
      return;
    case 'r':
      out += QChar(0x0d);
      return;
    case 't':
      out += QChar(0x09);
      return;
    case 'v':
      out += QChar(0x0b);
      return;
    case 'x':
    case 'u':
    case 'U': {
      const int digits = c == QLatin1Char('x') ? 2 : c == QLatin1Char('u') ? 4 : 8;
      if (const auto code = read_number(text, pos, digits, 16)) {
        const char32_t ucs4 = *code;
        out += QString::fromUcs4(&ucs4, 1);
      } else {
        out += c;
      }
      return;
    }
    case '\n':
      // A backslash-newline and the blanks after it stand for one blank.
      while (pos < text.size() &&
             (text.at(pos) == QLatin1Char(' ') || text.at(pos) == QLatin1Char('\t'))) {
        ++pos;
      }
      out += QLatin1Char(' ');
      return;
    default:
      if (is_octal(c)) {
        --pos;
        out += QChar(static_cast<char16_t>(*read_number(text, pos, 3, 8) & 0xff));
        return;
      }
      out += c;
  }
}

// The list form: braced elements literal, quoted and bare ones with
// backslash sequences. Nothing when the payload breaks the rules.
std::optional<QStringList> parse_list(const QString& text) {
  QStringList elements;
  qsizetype pos = 0;
  const qsizetype n = text.size();
  while (true) {
    while (pos < n && is_space(text.at(pos))) {
      ++pos;
    }
    if (pos >= n) {
      break;
    }
    QString element;
    if (text.at(pos) == QLatin1Char('{')) {
      int depth = 1;
      qsizetype end = pos + 1;
      for (; end < n; ++end) {
        const QChar c = text.at(end);
        if (c == QLatin1Char('\\')) {
          ++end;  // an escaped brace does not count
        } else if (c == QLatin1Char('{')) {
          ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
          break;
        }
      }
      if (depth != 0 || end >= n) {
        return std::nullopt;
      }
      element = text.mid(pos + 1, end - pos - 1);
      pos = end + 1;
    } else if (text.at(pos) == QLatin1Char('"')) {
      ++pos;
      bool closed = false;
      while (pos < n) {
        const QChar c = text.at(pos);
        if (c == QLatin1Char('"')) {
          closed = true;
          ++pos;
          break;
        }
        if (c == QLatin1Char('\\')) {
          read_escape(text, pos, element);
        } else {
          element += c;
          ++pos;
        }
      }
      if (!closed) {
        return std::nullopt;
      }
    } else {
      while (pos < n && !is_space(text.at(pos))) {
        if (text.at(pos) == QLatin1Char('\\')) {
          read_escape(text, pos, element);
        } else {
          element += text.at(pos);
          ++pos;
        }
      }
    }
    if (pos < n && !is_space(text.at(pos))) {
      return std::nullopt;  // a closing brace or quote must end the element
    }
    if (!element.isEmpty()) {
      elements.append(element);
    }
  }
  return elements;
}

// One path per line (or per ";"), braces and quotes stripped at the ends.
QStringList parse_fallback(const QString& text) {
  QString flat = text;
  flat.remove(QLatin1Char('\r'));
  flat.replace(QLatin1Char('\n'), QLatin1Char(';'));
  QStringList paths;
  for (const QString& piece : flat.split(QLatin1Char(';'))) {
    QString path = piece.trimmed();
    if (path.isEmpty()) {
      continue;
    }
    const auto strip = [](QChar c) {
      return c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('"');
    };
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && strip(path.at(begin))) {
      ++begin;
    }
    while (end > begin && strip(path.at(end - 1))) {
      --end;
    }
    path = path.mid(begin, end - begin);
    if (!path.isEmpty()) {
      paths.append(path);
    }
  }
  return paths;
}

}  // namespace

QStringList _parse_dnd_paths(const QString& event_data) {
  if (const auto elements = parse_list(event_data)) {
    return *elements;
  }
  return parse_fallback(event_data);
}

}  // namespace mediasplit
