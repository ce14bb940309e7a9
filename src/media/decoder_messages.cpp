// Drops the lines of input decoders from a re-encode's error lines.
#include "media/decoder_messages.h"

#include <algorithm>

#include <QRegularExpression>

namespace mediasplit {

QStringList without_decoder_messages(const QStringList& error_lines,
                                     const QStringList& input_codecs) {
  static const QRegularExpression context(
      QStringLiteral("^\\[([A-Za-z0-9_]+) @ 0x[0-9a-fA-F]+\\] "));
  QStringList kept;
  for (const QString& line : error_lines) {
    const QRegularExpressionMatch match = context.match(line);
    const QString name = match.hasMatch() ? match.captured(1) : QString();
    const bool from_decoder =
        !name.isEmpty() &&
        std::any_of(input_codecs.begin(), input_codecs.end(), [&](const QString& codec) {
          return !codec.isEmpty() && name.startsWith(codec);
        });
    if (!from_decoder) {
      kept << line;
    }
  }
  return kept;
}

}  // namespace mediasplit
