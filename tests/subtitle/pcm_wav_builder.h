// Hand-made RIFF/WAVE files for the reader and detector tests: every header
// field and chunk can be set, broken or left out.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace mediasplit::testing {

inline QByteArray le16_bytes(quint16 value) {
  QByteArray bytes(2, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

inline QByteArray le32_bytes(quint32 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// A chunk with its header; an odd body gets its pad byte. `declared` overrides
// the size field.
inline QByteArray riff_chunk(const char* id, const QByteArray& body, qint64 declared = -1) {
  QByteArray chunk(id, 4);
  chunk += le32_bytes(declared < 0 ? quint32(body.size()) : quint32(declared));
  chunk += body;
  if (body.size() % 2 != 0) {
    chunk += '\0';
  }
  return chunk;
}

// The 16-byte body of a plain "fmt " chunk.
inline QByteArray fmt_body(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
  const quint16 block = quint16(channels * ((bits + 7) / 8));
  return le16_bytes(tag) + le16_bytes(channels) + le32_bytes(rate) + le32_bytes(rate * block) +
         le16_bytes(block) + le16_bytes(bits);
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body with the given subformat tag.
inline QByteArray extensible_fmt_body(quint16 sub_tag, quint16 channels, quint32 rate,
                                      quint16 bits) {
  static const char guid_tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
  return fmt_body(0xFFFE, channels, rate, bits) + le16_bytes(22) + le16_bytes(bits) +
         le32_bytes(channels == 1 ? 0x4 : 0x3) + le16_bytes(sub_tag) + QByteArray(guid_tail, 14);
}

inline QByteArray riff_file(const QByteArray& chunks, qint64 declared = -1) {
  return QByteArray("RIFF", 4) +
         le32_bytes(declared < 0 ? quint32(chunks.size() + 4) : quint32(declared)) +
         QByteArray("WAVE", 4) + chunks;
}

inline QByteArray pcm16_bytes(const std::vector<qint16>& samples) {
  QByteArray bytes(qsizetype(samples.size() * 2), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    qToLittleEndian(samples[i], bytes.data() + 2 * i);
  }
  return bytes;
}

// A plain 16-bit mono WAV at `rate`.
inline QByteArray mono16_wav(const std::vector<qint16>& samples, quint32 rate = 16000) {
  return riff_file(riff_chunk("fmt ", fmt_body(1, 1, rate, 16)) +
                   riff_chunk("data", pcm16_bytes(samples)));
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write test file");
  }
}

}  // namespace mediasplit::testing
