// Decodes text files strictly in each candidate encoding, refusing oversized ones.
#include "subtitle/text_decoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include "media/user_error.h"

namespace mediasplit {

namespace {

const char* encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8DropBom:
    case TextEncoding::Utf8:
      return "UTF-8";
    case TextEncoding::Gb18030:
      return "GB18030";
    case TextEncoding::Gbk:
      return "GBK";
  }
  return "UTF-8";
}

struct ReadAttempt {
  std::optional<QByteArray> bytes;
  QString failure;
};

// One fresh read of the whole file, bounded so that neither a huge file nor
// a device that never ends can make the read run away.
ReadAttempt read_file_bytes(const QString& path) {
  const QFileInfo info(path);
  if (info.exists() && !info.isFile()) {
    return {std::nullopt, QCoreApplication::translate("Subtitle", "不是普通文件")};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {std::nullopt, file.errorString()};
  }
  const QString too_large = QCoreApplication::translate("Subtitle", "文件过大（超过 %1 MiB）")
                                .arg(kMaxTextFileBytes / (1024 * 1024));
  if (file.size() > kMaxTextFileBytes) {
    return {std::nullopt, too_large};
  }
  QByteArray bytes = file.read(kMaxTextFileBytes + 1);
  if (file.error() != QFileDevice::NoError) {
    return {std::nullopt, file.errorString()};
  }
  if (bytes.size() > kMaxTextFileBytes) {
    return {std::nullopt, too_large};
  }
  return {std::move(bytes), {}};
}

bool holds_private_use(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if (QChar::category(c) == QChar::Other_PrivateUse) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<QString> decode_strict(QByteArrayView bytes, TextEncoding encoding) {
  // Stateless: a sequence cut off at the end of the data is an error, not
  // something a later call could complete.
  QStringDecoder::Flags flags = QStringDecoder::Flag::Stateless;
  if (encoding == TextEncoding::Utf8) {
    flags |= QStringDecoder::Flag::ConvertInitialBom;
  }
  QStringDecoder decoder(encoding_name(encoding), flags);
  if (!decoder.isValid()) {
    return std::nullopt;
  }
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  // The GB decoders hand a byte without a character of its own (0xFF under
  // GBK) to the private use area: that is no text either.
  if ((encoding == TextEncoding::Gb18030 || encoding == TextEncoding::Gbk) &&
      holds_private_use(text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<QString> decode_marked_unicode(QByteArrayView bytes) {
  // UTF-32 first: its little-endian mark begins with UTF-16's.
  static const struct {
    QByteArrayView mark;
    const char* encoding;
  } marks[] = {
      {QByteArrayView("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
      {QByteArrayView("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
      {QByteArrayView("\xFF\xFE", 2), "UTF-16LE"},
      {QByteArrayView("\xFE\xFF", 2), "UTF-16BE"},
  };
  for (const auto& [mark, encoding] : marks) {
    if (bytes.startsWith(mark)) {
      const QByteArrayView body = bytes.sliced(mark.size());
      QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
      QString text = decoder.decode(body);
      // Qt's UTF-16/32 decoders put U+FFFD for a lone surrogate or a cut-off
      // unit without reporting an error: only a faithful round trip counts.
      QStringEncoder encoder(encoding, QStringEncoder::Flag::Stateless);
      if (!decoder.isValid() || decoder.hasError() || !text.isValidUtf16() ||
          QByteArray(encoder.encode(text)) != body) {
        return std::nullopt;
      }
      return text;
    }
  }
  return std::nullopt;
}

QString decode_failure_description(TextEncoding encoding) {
  if (!QStringDecoder(encoding_name(encoding)).isValid()) {
    return QCoreApplication::translate("Subtitle", "本系统不支持 %1 解码")
        .arg(QLatin1StringView(encoding_name(encoding)));
  }
  return QCoreApplication::translate("Subtitle", "无法按 %1 解码（含无效字节序列）")
      .arg(QLatin1StringView(encoding_name(encoding)));
}

namespace {

// "；已尝试的编码: UTF-8、GB18030、GBK"
QString tried_encodings_note() {
  QStringList names;
  for (const TextEncoding encoding : kTextEncodingOrder) {
    const QString name = QLatin1StringView(encoding_name(encoding));
    if (!names.contains(name)) {
      names << name;
    }
  }
  return QCoreApplication::translate("Subtitle", "；已尝试的编码: ") +
         names.join(QCoreApplication::translate("Subtitle", "、"));
}

}  // namespace

QString read_text_file(const QString& path, const QString& failure_prefix) {
  QString last_failure;
  bool decoding_failed = false;
  for (const TextEncoding encoding : kTextEncodingOrder) {
    ReadAttempt attempt = read_file_bytes(path);
    if (!attempt.bytes) {
      last_failure = attempt.failure;
      continue;
    }
    // A byte-order mark names its encoding beyond doubt (Notepad's "Unicode").
    if (std::optional<QString> text = decode_marked_unicode(*attempt.bytes)) {
      return *std::move(text);
    }
    if (std::optional<QString> text = decode_strict(*attempt.bytes, encoding)) {
      return *std::move(text);
    }
    last_failure = decode_failure_description(encoding);
    decoding_failed = true;
  }
  // A file in an encoding none of them reads (Big5) says what was tried.
  throw UserError(failure_prefix + last_failure +
                  (decoding_failed ? tried_encodings_note() : QString()));
}

}  // namespace mediasplit
