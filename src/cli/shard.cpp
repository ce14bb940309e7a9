// Parses "K/N" and picks a file's shard from the SHA-1 of its relative path.
#include "cli/shard.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace mediasplit {

std::optional<Shard> parse_shard(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([0-9]+)/([0-9]+)$"));
  const QRegularExpressionMatch match = form.match(text.trimmed());
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  // The pattern admits digits of any length, so "1/99999999999" matches and is turned away here,
  // by toInt's overflow flag.
  bool index_ok = false;
  bool count_ok = false;
  const int index = match.captured(1).toInt(&index_ok);
  const int count = match.captured(2).toInt(&count_ok);
  // The two range checks together also rule out a count of 0: "1/0" fails because 1 > 0.
  if (!index_ok || !count_ok || index < 1 || index > count) {
    return std::nullopt;
  }
  return Shard{index, count};
}

int shard_of(const QString& relative_path, int count) {
  const QByteArray digest =
      QCryptographicHash::hash(relative_path.toUtf8(), QCryptographicHash::Sha1);
  quint64 value = 0;
  for (int i = 0; i < 8; ++i) {
    value = (value << 8) | static_cast<quint8>(digest.at(i));
  }
  // `count` must be at least 1, as parse_shard() ensures. With value 10 and count 4 the remainder
  // is 2, so the member is 3.
  return static_cast<int>(value % static_cast<quint64>(count)) + 1;
}

}  // namespace mediasplit
