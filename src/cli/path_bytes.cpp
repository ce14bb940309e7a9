// Decodes path bytes with stray bytes kept as lone surrogates, and shows them escaped.
#include "cli/path_bytes.h"

namespace mediasplit {

namespace {

constexpr char16_t kFirstStrayMark = 0xDC80;
constexpr char16_t kLastStrayMark = 0xDCFF;

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
qsizetype sequence_length(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if ((lead >> 5) == 0x6) {
    return 2;
  }
  if ((lead >> 4) == 0xE) {
    return 3;
  }
  if ((lead >> 3) == 0x1E) {
    return 4;
  }
  return 0;
}

}  // namespace

QString decode_path_bytes(QByteArrayView bytes) {
  if (bytes.isValidUtf8()) {
    return QString::fromUtf8(bytes);
  }
  QString text;
  qsizetype at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes.at(at));
    const qsizetype length = sequence_length(lead);
    if (length > 0 && at + length <= bytes.size() && bytes.sliced(at, length).isValidUtf8()) {
      text += QString::fromUtf8(bytes.sliced(at, length));
      at += length;
    } else {
      // Only bytes from 0x80 on get here: ASCII is always a whole sequence.
      text += QChar(static_cast<char16_t>(0xDC00 + lead));
      ++at;
    }
  }
  return text;
}

std::optional<QString> undecodable_path_display(const QString& path) {
  QString shown;
  bool marked = false;
  for (qsizetype i = 0; i < path.size(); ++i) {
    const QChar unit = path.at(i);
    if (unit.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
      shown += unit;
      shown += path.at(++i);  // a whole pair: a real character beyond the BMP
    } else if (unit.unicode() >= kFirstStrayMark && unit.unicode() <= kLastStrayMark) {
      shown += QStringLiteral("\\x%1").arg(unit.unicode() - 0xDC00, 2, 16, QLatin1Char('0'));
      marked = true;
    } else {
      shown += unit;
    }
  }
  if (!marked) {
    return std::nullopt;
  }
  return shown;
}

QList<QByteArray> path_lines(const QByteArray& input) {
  QList<QByteArray> paths;
  for (QByteArray line : input.split('\n')) {
    if (line.endsWith('\r')) {
      line.chop(1);
    }
    if (!line.isEmpty()) {
      paths.append(line);
    }
  }
  return paths;
}

}  // namespace mediasplit
