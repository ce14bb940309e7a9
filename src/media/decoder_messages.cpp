// Drops the lines of input decoders from a re-encode's error lines.
#include "media/decoder_messages.h"

#include <algorithm>

#include <QRegularExpression>

namespace mediasplit {

namespace {

// FFmpeg's own AAC encoder, which a re-encode uses, speaks under the name of
// the AAC decoder: such a line may be the encoder's, and counts.
bool shared_with_an_encoder(const QString& name) { return name == QLatin1String("aac"); }

bool from_input_decoder(const QString& line, const QStringList& input_codecs) {
  static const QRegularExpression context(
      QStringLiteral("^\\[([A-Za-z0-9_]+) @ 0x[0-9a-fA-F]+\\] "));
  // ffmpeg's own word on a packet that a decoder refused.
  if (line.startsWith(QLatin1String("Error while decoding stream #"))) {
    return true;
  }
  const QRegularExpressionMatch match = context.match(line);
  if (!match.hasMatch()) {
    return false;
  }
  const QString name = match.captured(1);
  // The input's parsers speak under no codec's name.
  if (name == QLatin1String("NULL")) {
    return true;
  }
  return !shared_with_an_encoder(name) &&
         std::any_of(input_codecs.begin(), input_codecs.end(), [&](const QString& codec) {
           return !codec.isEmpty() && name.startsWith(codec);
         });
}

}  // namespace

QStringList without_decoder_messages(const QStringList& error_lines,
                                     const QStringList& input_codecs) {
  QStringList kept;
  for (const QString& line : error_lines) {
    if (!from_input_decoder(line, input_codecs)) {
      kept << line;
    }
  }
  return kept;
}

}  // namespace mediasplit
