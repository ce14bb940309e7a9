// Counts UTF-8 bytes and cuts names on code-point boundaries.
#include "media/file_name_length.h"

namespace mediasplit {

qsizetype utf8_size(QStringView text) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // A surrogate pair is one code point of four bytes; its second half is skipped here. A lone
      // surrogate falls through to three.
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

QString utf8_prefix(QStringView text, qsizetype max_bytes) {
  qsizetype bytes = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    const bool pair =
        text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const qsizetype size = utf8_size(text.sliced(end, units));
    // Stops at the first code point that does not fit, even if a shorter one follows, so the
    // result stays a true prefix.
    if (bytes + size > max_bytes) {
      break;
    }
    bytes += size;
    end += units;
  }
  return text.first(end).toString();
}

QString fit_file_name(QStringView stem, QStringView suffix) {
  // "_part3.mp3" takes 10 bytes and leaves 245 for the stem: 81 characters of three bytes each.
  return utf8_prefix(stem, kMaxFileNameBytes - utf8_size(suffix)) + suffix.toString();
}

}  // namespace mediasplit
