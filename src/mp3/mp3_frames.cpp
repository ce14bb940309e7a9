// MPEG layer III frames read from bytes: headers, the Info frame, the bit reservoir, checksums.
#include "mp3/mp3_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "mp3/mp3_edges.h"

namespace mediasplit {

namespace {

std::uint32_t big_endian(Mp3Bytes bytes, std::int64_t at, int count) {
  std::uint32_t value = 0;
  for (int index = 0; index < count; ++index) {
    value = (value << 8) | bytes[static_cast<std::size_t>(at + index)];
  }
  return value;
}

bool holds(Mp3Bytes bytes, std::int64_t at, const char* text) {
  const auto length = static_cast<std::int64_t>(std::strlen(text));
  return at >= 0 && at + length <= static_cast<std::int64_t>(bytes.size()) &&
         std::memcmp(bytes.data() + at, text, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

std::uint32_t mp3_big_endian(Mp3Bytes bytes, std::int64_t at, int count) {
  return big_endian(bytes, at, count);
}

bool mp3_bytes_hold(Mp3Bytes bytes, std::int64_t at, const char* text) {
  return holds(bytes, at, text);
}

std::optional<Mp3FrameHeader> mp3_frame_header_at(Mp3Bytes bytes, std::int64_t at) {
  static constexpr std::array<int, 15> kMpeg1Rates{0,   32,  40,  48,  56,  64,  80, 96,
                                                   112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<int, 15> kMpeg2Rates{0,  8,  16, 24,  32,  40,  48, 56,
                                                   64, 80, 96, 112, 128, 144, 160};
  if (at < 0 || static_cast<std::int64_t>(bytes.size()) < at + 4) {
    return std::nullopt;
  }
  const auto byte = [&](std::int64_t offset) {
    return bytes[static_cast<std::size_t>(at + offset)];
  };
  const int version = (byte(1) >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (byte(1) >> 1) & 3;    // 1: layer III
  const int bitrate = byte(2) >> 4;
  const int rate_index = (byte(2) >> 2) & 3;
  if (byte(0) != 0xff || (byte(1) & 0xe0) != 0xe0 || version == 1 || layer != 1 || bitrate == 0 ||
      bitrate == 15 || rate_index == 3) {
    return std::nullopt;
  }
  static constexpr std::array<int, 3> kRates{44100, 48000, 32000};
  Mp3FrameHeader header;
  header.mpeg1 = version == 3;
  header.rate = kRates[static_cast<std::size_t>(rate_index)] >> (header.mpeg1   ? 0
                                                                 : version == 2 ? 1
                                                                                : 2);
  header.frame_samples = header.mpeg1 ? 1152 : 576;
  header.mono = (byte(3) >> 6) == 3;
  header.crc = (byte(1) & 1) == 0;
  header.side = header.mpeg1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
  const int kbits = (header.mpeg1 ? kMpeg1Rates : kMpeg2Rates)[static_cast<std::size_t>(bitrate)];
  header.size = (header.mpeg1 ? 144000 : 72000) * kbits / header.rate + ((byte(2) >> 1) & 1);
  header.kbits = kbits;
  return header;
}

std::int64_t mp3_id3_length(Mp3Bytes head) {
  if (head.size() < 10 || !holds(head, 0, "ID3")) {
    return 0;
  }
  std::int64_t size = 0;
  for (std::size_t index = 6; index < 10; ++index) {
    size = (size << 7) | (head[index] & 0x7f);
  }
  const bool footer = (head[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

std::optional<Mp3InfoFrame> mp3_first_frame(Mp3Bytes head) {
  Mp3InfoFrame info;
  info.frame = mp3_id3_length(head);
  const std::int64_t at = info.frame;
  const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(head, at);
  if (!header) {
    return std::nullopt;
  }
  info.rate = header->rate;
  info.frame_samples = header->frame_samples;
  info.size = header->size;
  const std::int64_t tag = at + 4 + header->side;
  if (static_cast<std::int64_t>(head.size()) < at + header->size || tag + 8 > at + header->size) {
    return info;
  }
  if (!holds(head, tag, "Xing") && !holds(head, tag, "Info")) {
    return info;
  }
  info.info = true;
  info.xing = holds(head, tag, "Xing");
  const std::uint32_t flags = big_endian(head, tag + 4, 4);
  std::int64_t field = tag + 8;
  // A count that would lie past the frame is not read (the smallest frames
  // hold no more than the tag).
  if ((flags & 1) != 0 && field + 4 <= at + header->size) {
    info.frames_at = field;
    info.frames = big_endian(head, field, 4);
    field += 4;
  }
  if ((flags & 2) != 0 && field + 4 <= at + header->size) {
    info.bytes_at = field;
    field += 4;
  }
  if ((flags & 4) != 0) {
    info.toc_at = field;
    field += 100;
  }
  field += (flags & 8) != 0 ? 4 : 0;
  if (field + 36 <= at + header->size) {
    info.lame_at = field;
    info.lame_read =
        holds(head, field, "LAME") || holds(head, field, "Lavf") || holds(head, field, "Lavc");
  }
  return info;
}

std::optional<Mp3Bitrate> mp3_bitrate(Mp3Bytes head) {
  const std::optional<Mp3InfoFrame> info = mp3_first_frame(head);
  if (!info) {
    return std::nullopt;
  }
  const std::optional<Mp3FrameHeader> first =
      mp3_frame_header_at(head, info->info ? info->frame + info->size : info->frame);
  Mp3Bitrate bitrate{info->xing, first ? first->kbits : 0};
  if (info->xing && info->frames && *info->frames > 0 && info->bytes_at >= 0) {
    const double seconds = static_cast<double>(*info->frames) * info->frame_samples / info->rate;
    bitrate.kbits =
        static_cast<int>(std::lround(big_endian(head, info->bytes_at, 4) * 8.0 / seconds / 1000.0));
  }
  if (bitrate.kbits <= 0) {
    return std::nullopt;
  }
  return bitrate;
}

namespace {

// The CRC-16 of each byte value, and of it followed by 1 to 7 zero bytes,
// so that eight bytes are taken at a time (the music of a long piece is
// megabytes).
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr CrcTables crc_tables() {
  CrcTables tables{};
  for (std::uint32_t value = 0; value < 256; ++value) {
    auto crc = static_cast<std::uint16_t>(value);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
    tables[0][value] = crc;
  }
  for (std::size_t table = 1; table < tables.size(); ++table) {
    for (std::size_t value = 0; value < 256; ++value) {
      const std::uint16_t before = tables[table - 1][value];
      tables[table][value] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xff]);
    }
  }
  return tables;
}
constexpr CrcTables kCrcTables = crc_tables();

}  // namespace

std::uint16_t mp3_lame_crc(Mp3Bytes bytes, std::uint16_t crc) {
  const CrcTables& t = kCrcTables;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint8_t* b = bytes.data() + at;
    crc = static_cast<std::uint16_t>(t[7][b[0] ^ (crc & 0xff)] ^ t[6][b[1] ^ (crc >> 8)] ^
                                     t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
                                     t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; at < bytes.size(); ++at) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ bytes[at]) & 0xff]);
  }
  return crc;
}

Mp3Bytes mp3_music_data(Mp3Bytes file, const Mp3InfoFrame& info) {
  const auto from =
      std::min<std::size_t>(file.size(), static_cast<std::size_t>(info.frame + info.size));
  std::size_t to = file.size();
  if (to >= from + 128 && holds(file, static_cast<std::int64_t>(to - 128), "TAG")) {
    to -= 128;
  }
  return file.subspan(from, to - from);
}

namespace {

// Of frames in a row from a piece's first: the last one from `needed_from`
// on that borrows more bytes than the frames before it hold, and whether the
// frames reach far enough for every later one to have its bytes.
struct Borrowing {
  std::optional<std::int64_t> last_unfed;
  bool settled = false;
};
Borrowing borrowing_of(std::span<const Mp3MainData> frames, std::int64_t needed_from) {
  Borrowing borrowing;
  std::int64_t reservoir = 0;  // bytes of main data before this frame's own
  for (std::size_t frame = 0; frame < frames.size() && reservoir < kMp3FarthestBorrow; ++frame) {
    if (frames[frame].begin > reservoir && static_cast<std::int64_t>(frame) >= needed_from) {
      borrowing.last_unfed = static_cast<std::int64_t>(frame);
    }
    reservoir += frames[frame].size;
  }
  borrowing.settled = reservoir >= kMp3FarthestBorrow;
  return borrowing;
}

}  // namespace

std::optional<Mp3MainData> mp3_main_data(Mp3Bytes frame) {
  const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(frame, 0);
  const std::int64_t side = header ? 4 + (header->crc ? 2 : 0) : 0;
  if (!header || side + header->side > static_cast<std::int64_t>(frame.size())) {
    return std::nullopt;
  }
  // The first 9 bits of the side information (8 for MPEG-2) tell how far
  // before this frame's main data its own data begins.
  const auto at = static_cast<std::size_t>(side);
  return Mp3MainData{side + header->side, header->size - side - header->side,
                     header->mpeg1 ? (frame[at] << 1) | (frame[at + 1] >> 7) : frame[at]};
}

std::optional<bool> mp3_frames_fed(std::span<const Mp3MainData> frames, std::int64_t needed_from,
                                   bool all) {
  const Borrowing borrowing = borrowing_of(frames, needed_from);
  if (borrowing.last_unfed) {
    return false;
  }
  if (borrowing.settled || all) {
    return true;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> mp3_fed_frame(Mp3Bytes frame, Mp3Bytes reservoir) {
  const std::optional<Mp3FrameHeader> source = mp3_frame_header_at(frame, 0);
  if (!source) {
    return std::nullopt;
  }
  constexpr int kLargestBitrate = 14;
  // The same version and layer without a checksum; the largest bitrate, the
  // same rate and private bit, no padding; the same channel mode.
  const std::array<std::uint8_t, 4> head{
      0xff, static_cast<std::uint8_t>(frame[1] | 1),
      static_cast<std::uint8_t>((kLargestBitrate << 4) | (frame[2] & 0x0d)), frame[3]};
  const std::optional<Mp3FrameHeader> fed = mp3_frame_header_at(head, 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fed->size), 0);
  std::copy(head.begin(), head.end(), bytes.begin());
  const std::int64_t area = fed->size - 4 - fed->side;
  const std::int64_t kept =
      std::min<std::int64_t>(area, static_cast<std::int64_t>(reservoir.size()));
  std::copy(reservoir.end() - kept, reservoir.end(), bytes.end() - kept);
  return bytes;
}

std::optional<std::int64_t> mp3_unfed_samples(Mp3Bytes file) {
  const std::optional<Mp3InfoFrame> info = mp3_first_frame(file);
  if (!info || !info->info || !info->lame_read) {
    return std::nullopt;
  }
  const std::int64_t size = info->frame_samples;
  // The first sample played, counted from the first frame's: the header's
  // delay and the decoder's own.
  const std::int64_t played =
      static_cast<std::int64_t>(big_endian(file, info->lame_at + kLameEdgesAt, 3) >> 12) +
      kMp3DecoderDelay;
  // A frame decodes what its bytes and the frame before it hold (the
  // filter bank overlaps them), so the frames from the one before the first
  // played sample on must each find the bytes they borrow within the file.
  std::vector<Mp3MainData> frames;
  std::int64_t reservoir = 0;
  for (std::int64_t at = info->frame + info->size;
       reservoir < kMp3FarthestBorrow && at < static_cast<std::int64_t>(file.size());) {
    const std::optional<Mp3MainData> frame =
        mp3_main_data(file.subspan(static_cast<std::size_t>(at)));
    if (!frame) {
      break;
    }
    frames.push_back(*frame);
    reservoir += frame->size;
    at += frame->at + frame->size;
  }
  const Borrowing borrowing = borrowing_of(frames, played / size - 1);
  if (!borrowing.last_unfed) {
    return 0;
  }
  // Whole again from the second frame after the last one that lacks its bytes.
  return std::max<std::int64_t>(0, (*borrowing.last_unfed + 2) * size - played);
}

}  // namespace mediasplit
