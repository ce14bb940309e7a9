// Trims and folds white space by Unicode's White_Space property.
#include "media/white_space.h"

namespace mediasplit {

// QChar::isSpace is exactly Unicode's White_Space property (tests check this
// over the whole BMP; no White_Space character lies outside it).
bool is_white_space(QChar c) { return c.isSpace(); }

QString trim_white_space(QStringView text) { return text.trimmed().toString(); }

QString fold_white_space(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool in_run = false;
  for (const QChar c : text) {
    if (is_white_space(c)) {
      if (!in_run) {
        out += u' ';
      }
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return out;
}

}  // namespace mediasplit
