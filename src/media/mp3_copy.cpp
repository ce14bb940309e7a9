// The frames, command times and LAME header of MP3 pieces that ffmpeg copies.
#include "media/mp3_copy.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFile>
#include <QFileInfo>

#include "media/media_ops.h"

namespace mediasplit {

namespace {

// Samples a decoder drops from the front of every MP3 stream by itself; the
// LAME header's delay and padding count beyond these.
constexpr std::int64_t kDecoderDelay = 529;
// The header holds each of delay and padding in 12 bits.
constexpr std::int64_t kMostEdge = 4095;
// A piece takes the frames that end less than this many samples before its
// start: the decoder's own delay and some 2.5 frames of 1,152 samples, so
// that the bit reservoir and the filter bank hold what a decoder of the
// whole source holds once the piece's first sample plays.
constexpr std::int64_t kPrimingSamples = kDecoderDelay + 2944;
// A frame is at most 2,881 bytes; what follows an ID3v2 tag that is read.
constexpr qint64 kFrameBytes = 4096;
constexpr qint64 kLargestTag = 64 * 1024 * 1024;

std::uint32_t big_endian(const QByteArray& bytes, qsizetype at, int count) {
  std::uint32_t value = 0;
  for (int index = 0; index < count; ++index) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + index]);
  }
  return value;
}

// The bytes of an ID3v2 tag at the start, footer included; 0 without one.
qint64 id3_length(const QByteArray& head) {
  if (head.size() < 10 || !head.startsWith("ID3")) {
    return 0;
  }
  qint64 size = 0;
  for (int index = 6; index < 10; ++index) {
    size = (size << 7) | (static_cast<std::uint8_t>(head[index]) & 0x7f);
  }
  const bool footer = (static_cast<std::uint8_t>(head[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// The Info (or Xing) header of the first frame, as ffmpeg's muxer and
// LAME write it.
struct InfoFrame {
  qsizetype frame = 0;    // where the frame starts
  qsizetype size = 0;     // its bytes
  bool info = false;      // an Info frame, which plays nothing
  qsizetype toc_at = -1;  // where its table of contents is
  int rate = 0;
  int frame_samples = 0;
  std::optional<std::int64_t> frames;  // the header's count of frames
  qsizetype frames_at = -1;            // where that count is
  qsizetype bytes_at = -1;             // where the count of bytes is
  qsizetype lame_at = -1;              // the LAME extension's encoder string
  bool lame_read = false;              // whose delay ffmpeg's demuxer reads
};

// The header of an MPEG layer III frame.
struct FrameHeader {
  int rate = 0;
  int frame_samples = 0;
  bool mpeg1 = false;
  bool mono = false;
  qsizetype size = 0;  // the frame's bytes
};

std::optional<FrameHeader> frame_header_at(const QByteArray& bytes, qsizetype at) {
  static constexpr std::array<int, 15> kMpeg1Rates{0,   32,  40,  48,  56,  64,  80, 96,
                                                   112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<int, 15> kMpeg2Rates{0,  8,  16, 24,  32,  40,  48, 56,
                                                   64, 80, 96, 112, 128, 144, 160};
  if (at < 0 || bytes.size() < at + 4) {
    return std::nullopt;
  }
  const auto byte = [&](qsizetype offset) { return static_cast<std::uint8_t>(bytes[at + offset]); };
  const int version = (byte(1) >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (byte(1) >> 1) & 3;    // 1: layer III
  const int bitrate = byte(2) >> 4;
  const int rate_index = (byte(2) >> 2) & 3;
  if (byte(0) != 0xff || (byte(1) & 0xe0) != 0xe0 || version == 1 || layer != 1 || bitrate == 0 ||
      bitrate == 15 || rate_index == 3) {
    return std::nullopt;
  }
  static constexpr std::array<int, 3> kRates{44100, 48000, 32000};
  FrameHeader header;
  header.mpeg1 = version == 3;
  header.rate = kRates[static_cast<std::size_t>(rate_index)] >> (header.mpeg1   ? 0
                                                                 : version == 2 ? 1
                                                                                : 2);
  header.frame_samples = header.mpeg1 ? 1152 : 576;
  header.mono = (byte(3) >> 6) == 3;
  const int kbits = (header.mpeg1 ? kMpeg1Rates : kMpeg2Rates)[static_cast<std::size_t>(bitrate)];
  header.size = (header.mpeg1 ? 144000 : 72000) * kbits / header.rate + ((byte(2) >> 1) & 1);
  return header;
}

std::optional<InfoFrame> first_frame(const QByteArray& head) {
  InfoFrame info;
  info.frame = id3_length(head);
  const qsizetype at = info.frame;
  const std::optional<FrameHeader> header = frame_header_at(head, at);
  if (!header) {
    return std::nullopt;
  }
  info.rate = header->rate;
  info.frame_samples = header->frame_samples;
  info.size = header->size;
  const qsizetype size = header->size;
  const bool mpeg1 = header->mpeg1;
  const bool mono = header->mono;
  const qsizetype tag = at + (mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21));
  if (head.size() < at + size || tag + 8 > at + size) {
    return info;
  }
  const QByteArray name = head.mid(tag, 4);
  if (name != "Xing" && name != "Info") {
    return info;
  }
  info.info = true;
  const std::uint32_t flags = big_endian(head, tag + 4, 4);
  qsizetype field = tag + 8;
  if ((flags & 1) != 0) {
    info.frames_at = field;
    info.frames = big_endian(head, field, 4);
    field += 4;
  }
  if ((flags & 2) != 0) {
    info.bytes_at = field;
    field += 4;
  }
  if ((flags & 4) != 0) {
    info.toc_at = field;
    field += 100;
  }
  field += (flags & 8) != 0 ? 4 : 0;
  if (field + 36 <= at + size) {
    info.lame_at = field;
    const QByteArray encoder = head.mid(field, 4);
    info.lame_read = encoder == "LAME" || encoder == "Lavf" || encoder == "Lavc";
  }
  return info;
}

// The checksum of the LAME extension (CRC-16, polynomial 0x8005 reflected).
std::uint16_t lame_crc(const QByteArray& bytes, qsizetype from, qsizetype to) {
  std::uint16_t crc = 0;
  for (qsizetype at = from; at < to; ++at) {
    crc ^= static_cast<std::uint8_t>(bytes[at]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The start of a file up to past its first frame.
std::optional<QByteArray> read_head(QFile& file) {
  QByteArray head = file.read(10);
  const qint64 tag = id3_length(head);
  if (tag > kLargestTag) {
    return std::nullopt;
  }
  head += file.read(tag + kFrameBytes - head.size());
  return head;
}

}  // namespace

std::optional<Mp3Grid> mp3_grid_of(const QByteArray& head) {
  const std::optional<InfoFrame> info = first_frame(head);
  if (!info) {
    return std::nullopt;
  }
  // A cover picture is a stream of its own, which pieces of sound alone
  // leave out.
  const QByteArray tag = head.left(info->frame);
  if (tag.contains("APIC") || (tag.size() > 3 && tag[3] == 2 && tag.contains("PIC"))) {
    return std::nullopt;
  }
  Mp3Grid grid;
  grid.rate = info->rate;
  grid.frame_samples = info->frame_samples;
  grid.frames = info->frames;
  std::int64_t end_padding = 0;
  if (info->lame_read) {
    const std::uint32_t edges = big_endian(head, info->lame_at + 21, 3);
    grid.lead = (edges >> 12) + kDecoderDelay;
    end_padding = static_cast<std::int64_t>(edges & 0xfff) - kDecoderDelay;
  }
  if (grid.frames) {
    grid.sound_end = *grid.frames * grid.frame_samples - std::max<std::int64_t>(0, end_padding);
  }
  return grid;
}

std::optional<Mp3Grid> read_mp3_grid(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const std::optional<QByteArray> head = read_head(file);
  return head ? mp3_grid_of(*head) : std::nullopt;
}

Mp3Copy plan_mp3_copy(const Mp3Grid& grid, double start, double end) {
  const std::int64_t size = grid.frame_samples;
  const std::int64_t first = static_cast<std::int64_t>(std::llround(start * grid.rate)) + grid.lead;
  std::int64_t last = std::max<std::int64_t>(first, std::llround(end * grid.rate) + grid.lead);
  if (grid.frames) {
    last = std::min(last, grid.sound_end);
  }
  Mp3Copy copy;
  copy.first_frame = std::max<std::int64_t>(0, floor_div(first - kPrimingSamples, size));
  copy.delay = static_cast<int>(
      std::clamp<std::int64_t>(first - copy.first_frame * size - kDecoderDelay, 0, kMostEdge));
  copy.last_frame = std::max<std::int64_t>(copy.first_frame, floor_div(last + size - 1, size) - 1);
  if (grid.frames && *grid.frames > 0) {
    copy.last_frame = std::clamp<std::int64_t>(copy.last_frame, copy.first_frame, *grid.frames - 1);
  }
  copy.padding = static_cast<int>(
      std::clamp<std::int64_t>((copy.last_frame + 1) * size + kDecoderDelay - last, 0, kMostEdge));
  const std::int64_t own =
      last > first ? copy.last_frame - std::max(copy.first_frame, floor_div(first, size)) + 1 : 0;
  copy.priming_frames = copy.last_frame - copy.first_frame + 1 - std::max<std::int64_t>(0, own);
  return copy;
}

double mp3_frame_middle(const Mp3Grid& grid, std::int64_t frame) {
  return (static_cast<double>(frame) + 0.5) * grid.frame_samples / grid.rate -
         static_cast<double>(grid.lead) / grid.rate;
}

qint64 own_mp3_packets(qint64 muxed, std::int64_t priming) {
  return muxed > 0 ? std::max<qint64>(1, muxed - priming) : muxed;
}

QString mp3_time_arg(double seconds) { return QString::number(seconds, 'f', 6); }

QStringList mp3_copy_input(const Mp3Grid& grid, std::int64_t first, std::int64_t last,
                           const QString& src) {
  QStringList input;
  if (first > 0) {
    input << QStringLiteral("-ss") << mp3_time_arg(mp3_frame_middle(grid, first));
  }
  input << QStringLiteral("-to") << mp3_time_arg(mp3_frame_middle(grid, last))
        << QStringLiteral("-i") << safe_path_arg(src);
  return input;
}

bool set_mp3_trim(QByteArray& piece, const Mp3Grid& grid, const Mp3Copy& copy) {
  const std::optional<InfoFrame> info = first_frame(piece);
  if (!info || !info->frames || info->lame_at < 0 || info->frame_samples != grid.frame_samples) {
    return false;
  }
  const std::int64_t planned = copy.last_frame - copy.first_frame + 1;
  int padding = copy.padding;
  if (*info->frames != planned) {
    // Fewer frames than planned only where the source's sound ends, when
    // its header does not tell where: then the piece plays all of them.
    if (grid.frames || *info->frames > planned || *info->frames <= 0) {
      return false;
    }
    padding = static_cast<int>(kDecoderDelay);
  }
  const qsizetype lame = info->lame_at;
  if (!info->lame_read) {
    // The encoder string that ffmpeg's demuxer reads the delay after.
    piece.replace(lame, 9, QByteArray("Lavf\0\0\0\0\0", 9));
  }
  const std::uint32_t edges =
      (static_cast<std::uint32_t>(copy.delay) << 12) | static_cast<std::uint32_t>(padding);
  piece[lame + 21] = static_cast<char>(edges >> 16);
  piece[lame + 22] = static_cast<char>(edges >> 8);
  piece[lame + 23] = static_cast<char>(edges);
  const std::uint16_t crc = lame_crc(piece, info->frame, lame + 34);
  piece[lame + 34] = static_cast<char>(crc >> 8);
  piece[lame + 35] = static_cast<char>(crc);
  return true;
}

namespace {

void put_big_endian(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int index = 3; index >= 0; --index) {
    bytes[at + index] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

bool join_mp3_segments(const QStringList& segments, const QString& target, const Mp3Grid& grid,
                       const Mp3Copy& copy) {
  QByteArray head;
  QByteArray audio;
  std::vector<qsizetype> starts;  // of each frame in `audio`
  for (const QString& segment : segments) {
    QFile file(segment);
    if (!file.open(QIODevice::ReadOnly)) {
      return false;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<InfoFrame> info = first_frame(bytes);
    if (!info || !info->info) {
      return false;
    }
    if (head.isEmpty()) {
      head = bytes.left(info->frame + info->size);
    }
    qsizetype at = info->frame + info->size;
    while (const std::optional<FrameHeader> frame = frame_header_at(bytes, at)) {
      if (at + frame->size > bytes.size()) {
        break;
      }
      starts.push_back(audio.size());
      audio += bytes.mid(at, frame->size);
      at += frame->size;
    }
  }
  std::optional<InfoFrame> info = first_frame(head);
  const auto frames = static_cast<std::int64_t>(starts.size());
  if (!info || info->frames_at < 0 || frames != copy.last_frame - copy.first_frame + 1) {
    return false;
  }
  put_big_endian(head, info->frames_at, static_cast<std::uint32_t>(frames));
  const qsizetype total = info->size + audio.size();
  if (info->bytes_at >= 0) {
    put_big_endian(head, info->bytes_at, static_cast<std::uint32_t>(total));
  }
  if (info->toc_at >= 0) {
    // Where each hundredth of the frames starts, in 256ths of the bytes.
    for (std::int64_t hundredth = 0; hundredth < 100; ++hundredth) {
      const qsizetype start =
          info->size + starts[static_cast<std::size_t>(hundredth * frames / 100)];
      head[info->toc_at + hundredth] =
          static_cast<char>(std::min<qsizetype>(255, start * 256 / total));
    }
  }
  if (info->lame_at >= 0) {
    put_big_endian(head, info->lame_at + 28, static_cast<std::uint32_t>(total));
  }
  if (!set_mp3_trim(head, grid, copy)) {
    return false;
  }
  QFile out(target);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(head) == head.size() &&
         out.write(audio) == audio.size() && out.flush();
}

bool trim_mp3_piece(const QString& path, const Mp3Grid& grid, const Mp3Copy& copy) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
    return false;
  }
  std::optional<QByteArray> head = read_head(file);
  if (!head || !set_mp3_trim(*head, grid, copy)) {
    return false;
  }
  return file.seek(0) && file.write(*head) == head->size() && file.flush();
}

std::optional<Mp3Grid> trimmable_mp3_copy(const QString& source, const QString& target) {
  if (QFileInfo(target).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  return read_mp3_grid(source);
}

}  // namespace mediasplit
