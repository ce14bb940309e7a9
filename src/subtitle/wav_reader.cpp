// Parses RIFF/WAVE headers, tolerating unknown sizes from streams, and reads PCM blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include <QCoreApplication>
#include <QtEndian>

#include "media/user_error.h"
#include "subtitle/wav_reader_p.h"

namespace mediasplit {

namespace {

constexpr quint16 kFormatPcm = 0x0001;
// With this tag the real encoding sits in a GUID later in the chunk, so the tag alone does not
// show whether the samples are PCM.
constexpr quint16 kFormatExtensible = 0xFFFE;
// Written in the size fields by a muxer that could not seek back to fix them.
constexpr quint32 kUnknownSize = 0xFFFFFFFFu;
// Larger header chunks (before "data") are taken for damage in a stream.
constexpr quint32 kMaxHeaderChunkBytes = 1024 * 1024;
// KSDATAFORMAT_SUBTYPE_PCM without its first two bytes, which hold the
// format tag proper: {00000001-0000-0010-8000-00AA00389B71}.
constexpr std::array<unsigned char, 14> kPcmGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads from a byte pointer at any alignment, as header fields can sit at any offset in the
// buffers.
quint16 le16(const char* bytes) { return qFromLittleEndian<quint16>(bytes); }
quint32 le32(const char* bytes) { return qFromLittleEndian<quint32>(bytes); }

[[noreturn]] void damaged(const QString& what) {
  throw UserError(QCoreApplication::translate("Subtitle", "WAV 文件头损坏：%1").arg(what));
}

}  // namespace

WavReader::WavReader(const QString& path) : file_(path) {
  // Our own blocks are large; Qt's buffer would only add a copy.
  if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    throw UserError(
        QCoreApplication::translate("Subtitle", "无法打开 WAV 文件: %1").arg(file_.errorString()));
  }
  // Throws on a bad header, so a reader that was constructed has a parsed header and a file
  // positioned at its first sample.
  read_header();
}

// Returns with the file at the first byte of the data chunk's body. read_frames depends on this,
// because it reads on from there without seeking.
void WavReader::read_header() {
  char riff[12];
  if (file_.read(riff, sizeof riff) != qint64(sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    throw UserError(
        QCoreApplication::translate("Subtitle", "不是 WAV 文件（缺少 RIFF/WAVE 标识）"));
  }
  bool have_format = false;
  const qint64 file_size = file_.size();
  // Walk the chunks up to "data"; the RIFF size is not trusted (streamed
  // files carry a placeholder there).
  for (;;) {
    char chunk[8];
    // A file without a data chunk normally ends here: the last chunk may stop exactly at the end
    // of the file, and the next header then reads short.
    if (file_.read(chunk, sizeof chunk) != qint64(sizeof chunk)) {
      damaged(have_format ? QCoreApplication::translate("Subtitle", "缺少 data 块")
                          : QCoreApplication::translate("Subtitle", "缺少 fmt 块"));
    }
    const quint32 size = le32(chunk + 4);
    const qint64 body = file_.pos();
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      read_format_chunk(size);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The frame size comes from the fmt chunk; without it frame_bytes() would be 0 and the
      // division below would fail.
      if (!have_format) {
        damaged(QCoreApplication::translate("Subtitle", "data 块位于 fmt 块之前"));
      }
      const qint64 available = std::max<qint64>(0, file_size - body);
      const qint64 bytes = size == kUnknownSize ? available : std::min<qint64>(size, available);
      // Only whole frames count: 1003 bytes of 16-bit stereo (4 bytes a frame) give 250 frames and
      // 1000 readable bytes, and the last 3 are dropped.
      header_.frame_count = bytes / frame_bytes();
      remaining_bytes_ = header_.frame_count * frame_bytes();
      return;
    }
    // Chunks are padded to an even size.
    const qint64 next = body + qint64(size) + (size & 1u);
    if (next > file_size || !file_.seek(next)) {
      damaged(have_format ? QCoreApplication::translate("Subtitle", "缺少 data 块")
                          : QCoreApplication::translate("Subtitle", "缺少 fmt 块"));
    }
  }
}

// Reads at most 40 bytes of the chunk, then moves past its full declared size, so that read_header
// finds the next chunk header at the file position.
void WavReader::read_format_chunk(quint32 size) {
  if (size < 16) {
    damaged(QCoreApplication::translate("Subtitle", "fmt 块不完整"));
  }
  // The plain fields take 16 bytes, the extensible form 40.
  char fmt[40] = {};
  const qint64 wanted = std::min<qint64>(size, sizeof fmt);
  if (file_.read(fmt, wanted) != wanted) {
    damaged(QCoreApplication::translate("Subtitle", "fmt 块不完整"));
  }
  header_ = _parse_format_chunk(QByteArrayView(fmt, wanted), size);
  // Position minus `wanted` is the start of the body. A size of 41 leads to body + 42, the pad
  // byte included.
  const qint64 next = file_.pos() - wanted + qint64(size) + (size & 1u);
  if (!file_.seek(next)) {
    damaged(QCoreApplication::translate("Subtitle", "fmt 块不完整"));
  }
}

// Shared by the file reader and the stream parser. `size` is the declared length, while `body` may
// hold only its first bytes. frame_count is left at 0; read_header fills it in afterwards.
WavHeader _parse_format_chunk(QByteArrayView body, quint32 size) {
  if (size < 16 || body.size() < 16) {
    damaged(QCoreApplication::translate("Subtitle", "fmt 块不完整"));
  }
  char fmt[40] = {};
  std::memcpy(fmt, body.data(), std::min<std::size_t>(sizeof fmt, body.size()));
  quint16 tag = le16(fmt);
  if (tag == kFormatExtensible) {
    // The 16-bit length at offset 16 counts the bytes after offset 18; 22 of them reach offset 40,
    // the end of the GUID.
    if (size < 40 || le16(fmt + 16) < 22) {
      damaged(QCoreApplication::translate("Subtitle", "扩展 fmt 块不完整"));
    }
    const char* guid = fmt + 24;
    // An unknown GUID becomes 0, which the PCM check below rejects.
    tag = le16(guid) == kFormatPcm &&
                  std::memcmp(guid + 2, kPcmGuidTail.data(), kPcmGuidTail.size()) == 0
              ? kFormatPcm
              : 0;
  }
  if (tag != kFormatPcm) {
    // Reports the tag as stored in the chunk, so an extensible file with another encoding shows
    // 0xfffe.
    throw UserError(
        QCoreApplication::translate("Subtitle", "不支持的 WAV 编码（仅支持 PCM），格式标记 0x%1")
            .arg(le16(fmt), 4, 16, QLatin1Char('0')));
  }
  const quint16 channels = le16(fmt + 2);
  const quint16 bits = le16(fmt + 14);
  // Zero channels or zero bits would make the frame size 0, by which read_header divides.
  if (channels == 0) {
    damaged(QCoreApplication::translate("Subtitle", "声道数为 0"));
  }
  if (bits == 0) {
    damaged(QCoreApplication::translate("Subtitle", "采样位数为 0"));
  }
  WavHeader header;
  header.channels = channels;
  header.rate = le32(fmt + 4);
  // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, and 24 bits give 3.
  header.sample_width = (bits + 7) / 8;
  return header;
}

// Input may be split anywhere: bytes collect in head_ until the data chunk's header is seen, and
// later calls go straight to take_samples. `samples` is appended to, never cleared.
void WavStreamParser::feed(QByteArrayView bytes, QByteArray& samples) {
  if (in_data_) {
    take_samples(bytes, samples);
    return;
  }
  head_ += bytes;
  if (head_.size() >= 12 && (std::memcmp(head_.constData(), "RIFF", 4) != 0 ||
                             std::memcmp(head_.constData() + 8, "WAVE", 4) != 0)) {
    throw UserError(
        QCoreApplication::translate("Subtitle", "不是 WAV 文件（缺少 RIFF/WAVE 标识）"));
  }
  // Walk the chunks up to "data" as far as they have arrived.
  while (head_.size() >= chunk_pos_ + 8) {
    const char* chunk = head_.constData() + chunk_pos_;
    const quint32 size = le32(chunk + 4);
    const qint64 body = chunk_pos_ + 8;
    // Tested before the size limit below, since a data chunk may be of any size.
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format_) {
        damaged(QCoreApplication::translate("Subtitle", "data 块位于 fmt 块之前"));
      }
      in_data_ = true;
      data_left_ = size == kUnknownSize ? -1 : qint64(size);
      // A copy, so the samples that arrived with the header outlive the clearing of head_.
      const QByteArray rest = head_.mid(body);
      head_.clear();
      take_samples(rest, samples);
      return;
    }
    // Header chunks are small; a huge one is damage, not something to wait for.
    if (size > kMaxHeaderChunkBytes) {
      damaged(have_format_ ? QCoreApplication::translate("Subtitle", "缺少 data 块")
                           : QCoreApplication::translate("Subtitle", "缺少 fmt 块"));
    }
    // chunk_pos_ stays on this chunk, so the next call reads its header again with more bytes at
    // hand.
    if (head_.size() < body + qint64(size)) {
      return;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      header_ = _parse_format_chunk(QByteArrayView(head_).sliced(body, size), size);
      have_format_ = true;
    }
    // May point one past the bytes received when the pad byte is still to come; the loop condition
    // then waits for more.
    chunk_pos_ = body + qint64(size) + (size & 1u);
  }
}

void WavStreamParser::take_samples(QByteArrayView bytes, QByteArray& samples) {
  // With 10 bytes left and 16 arriving, 10 are kept and the count drops to 0, so whatever follows
  // the data chunk is ignored. A count of -1 sets no limit.
  if (data_left_ >= 0) {
    bytes = bytes.first(std::min<qint64>(bytes.size(), data_left_));
    data_left_ -= bytes.size();
  }
  samples += bytes;
}

// Checks the header only: a data chunk that ended early, or held nothing, passes.
void WavStreamParser::finish() const {
  if (in_data_) {
    return;
  }
  if (head_.size() < 12) {
    throw UserError(
        QCoreApplication::translate("Subtitle", "不是 WAV 文件（缺少 RIFF/WAVE 标识）"));
  }
  damaged(have_format_ ? QCoreApplication::translate("Subtitle", "缺少 data 块")
                       : QCoreApplication::translate("Subtitle", "缺少 fmt 块"));
}

qint64 WavReader::read_frames(qint64 frames, QByteArray& buffer) {
  // A negative request counts as zero, and the bytes left cap the rest, so chunks after the data
  // are never read as samples.
  const qint64 wanted = std::min(remaining_bytes_, std::max<qint64>(0, frames) * frame_bytes());
  buffer.resize(wanted);
  if (wanted == 0) {
    return 0;
  }
  const qint64 got = file_.read(buffer.data(), wanted);
  if (got < 0) {
    throw UserError(
        QCoreApplication::translate("Subtitle", "读取 WAV 数据失败: %1").arg(file_.errorString()));
  }
  buffer.resize(got);
  // A file that shrank under us simply ends early.
  remaining_bytes_ = got < wanted ? 0 : remaining_bytes_ - got;
  return got;
}

}  // namespace mediasplit
