// The Info frame of an MP3 piece, as libavformat's mp3 muxer writes and then fills it.
#include "mp3/mp3_piece_info.h"

#include <algorithm>
#include <cstring>

namespace mediasplit {

namespace {

// From "Xing" on: the tag, flags, counts, table of contents, VBR quality
// and the LAME extension.
constexpr std::int64_t kXingSize = 156;
constexpr std::int64_t kTocSize = 100;
// The muxer's checksum of the frame covers this many bytes from its start.
constexpr std::size_t kTagCrcBytes = 190;

void put_big_endian(std::span<std::uint8_t> out, std::int64_t at, std::uint32_t value, int count) {
  for (int index = 0; index < count; ++index) {
    out[static_cast<std::size_t>(at + index)] =
        static_cast<std::uint8_t>(value >> (8 * (count - 1 - index)));
  }
}

}  // namespace

std::optional<Mp3StreamFacts> mp3_stream_facts(Mp3Bytes file, const Mp3Source& source,
                                               bool one_bitrate) {
  if (source.frames.empty()) {
    return std::nullopt;
  }
  const std::optional<Mp3FrameHeader> first = mp3_frame_header_at(file, source.frames[0].at);
  if (!first) {
    return std::nullopt;
  }
  Mp3StreamFacts facts;
  facts.sample_rate = source.sample_rate;
  facts.mono = first->mono;
  const Mp3InfoFrame& info = source.info;
  const std::int64_t counted_bytes =
      info.bytes_at >= 0 ? mp3_big_endian(file, info.bytes_at, 4) : 0;
  if (info.xing && counted_bytes > 0 && info.frames && *info.frames > 0) {
    // The demuxer's bitrate of a VBR file: its counts, rounded to the nearest.
    const std::int64_t samples = *info.frames * source.frame_samples;
    facts.bit_rate = (counted_bytes * 8 * source.sample_rate + samples / 2) / samples;
  } else if (one_bitrate) {
    // Else the decoder's, of the frames it probes: the same in every frame.
    facts.bit_rate = static_cast<std::int64_t>(first->kbits) * 1000;
  } else {
    return std::nullopt;
  }
  // The demuxer names the encoder only when the extension's checksum holds.
  if (info.lame_at >= 0) {
    const Mp3Bytes checked =
        file.subspan(static_cast<std::size_t>(info.frame),
                     static_cast<std::size_t>(info.lame_at + kLameTagCrcAt - info.frame));
    if (mp3_lame_crc(checked) == mp3_big_endian(file, info.lame_at + kLameTagCrcAt, 2)) {
      std::array<std::uint8_t, 9> encoder{};
      for (std::size_t index = 0; index < encoder.size(); ++index) {
        encoder[index] = file[static_cast<std::size_t>(info.lame_at) + index];
        if (encoder[index] == 0) {
          break;
        }
      }
      facts.encoder = encoder;
    }
  }
  return facts;
}

std::optional<Mp3PieceInfo> Mp3PieceInfo::for_stream(const Mp3StreamFacts& facts) {
  static constexpr std::array<int, 3> kBaseRates{44100, 48000, 32000};
  static constexpr std::array<std::array<int, 15>, 2> kKbits{
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  int version = -1;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  int rate_index = 0;
  for (std::size_t index = 0; index < kBaseRates.size() && version < 0; ++index) {
    const int base = kBaseRates[index];
    version = facts.sample_rate == base       ? 3
              : facts.sample_rate == base / 2 ? 2
              : facts.sample_rate == base / 4 ? 0
                                              : -1;
    rate_index = static_cast<int>(index);
  }
  if (version < 0) {
    return std::nullopt;
  }
  const auto& kbits = kKbits[version == 3 ? 0 : 1];
  // The bitrate nearest the stream's, raised until the frame holds the tag.
  std::size_t best = 1;
  for (std::size_t index = 1; index < 15; ++index) {
    if (std::abs(1000 * kbits[index] - facts.bit_rate) <
        std::abs(1000 * kbits[best] - facts.bit_rate)) {
      best = index;
    }
  }
  const bool lsf = version != 3;
  const std::int64_t tag_at = (lsf ? (facts.mono ? 9 : 17) : (facts.mono ? 17 : 32)) + 4;
  for (std::size_t index = best; index < 15; ++index) {
    Mp3PieceInfo info;
    info.header_ = {0xff, static_cast<std::uint8_t>(0xe0 | (version << 3) | 0x03),
                    static_cast<std::uint8_t>((index << 4) | (rate_index << 2)),
                    static_cast<std::uint8_t>(facts.mono ? 0xc0 : 0x00)};
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(info.header_, 0);
    if (header && tag_at + kXingSize <= header->size) {
      info.encoder_ = facts.encoder;
      info.frame_size_ = header->size;
      info.tag_at_ = tag_at;
      info.bytes_ = header->size;
      return info;
    }
  }
  return std::nullopt;
}

void Mp3PieceInfo::add(Mp3Bytes frame) {
  if (frame.size() < 4) {
    return;
  }
  // The muxer tells a VBR piece by its frames' bitrates.
  if (const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(frame, 0)) {
    if (first_kbits_ == 0) {
      first_kbits_ = header->kbits;
    }
    variable_ = variable_ || header->kbits != first_kbits_;
  }
  ++frames_;
  ++seen_;
  bytes_ += static_cast<std::int64_t>(frame.size());
  if (want_ == seen_) {
    bags_[pos_] = static_cast<std::uint64_t>(bytes_);
    if (++pos_ == kBags) {
      // Half the bags, each for twice the frames.
      for (std::size_t index = 1; index < kBags; index += 2) {
        bags_[index >> 1] = bags_[index];
      }
      want_ *= 2;
      pos_ = kBags / 2;
    }
    seen_ = 0;
  }
  music_crc_ = mp3_lame_crc(frame, music_crc_);
}

void Mp3PieceInfo::write(std::span<std::uint8_t> out, std::int64_t delay,
                         std::int64_t padding) const {
  std::fill(out.begin(), out.end(), 0);
  std::copy(header_.begin(), header_.end(), out.begin());
  const std::int64_t tag = tag_at_;
  std::memcpy(out.data() + tag, variable_ ? "Xing" : "Info", 4);
  put_big_endian(out, tag + 4, 0x0f, 4);  // frames, bytes, table of contents, quality
  put_big_endian(out, tag + 8, static_cast<std::uint32_t>(frames_), 4);
  put_big_endian(out, tag + 12, static_cast<std::uint32_t>(bytes_), 4);
  for (std::int64_t index = 1; index < kTocSize; ++index) {
    const std::size_t bag = static_cast<std::size_t>(index) * pos_ / kTocSize;
    const auto point =
        static_cast<std::int64_t>(256 * bags_[bag] / static_cast<std::uint64_t>(bytes_));
    out[static_cast<std::size_t>(tag + 16 + index)] =
        static_cast<std::uint8_t>(std::min<std::int64_t>(point, 255));
  }
  const std::int64_t lame = tag + 16 + kTocSize + 4;
  if (encoder_) {
    std::copy(encoder_->begin(), encoder_->end(), out.begin() + lame);
  } else {
    std::memcpy(out.data() + lame, "Lavf", 4);
  }
  const std::int64_t most = (1 << 12) - 1;
  put_big_endian(
      out, lame + kLameEdgesAt,
      static_cast<std::uint32_t>((std::min(delay, most) << 12) + std::min(padding, most)), 3);
  put_big_endian(out, lame + 28, static_cast<std::uint32_t>(bytes_), 4);
  put_big_endian(out, lame + kLameMusicCrcAt, music_crc_, 2);
  // A frame shorter than that is checked as if zeros followed it (the
  // muxer's buffer is padded with them).
  std::uint16_t tag_crc = mp3_lame_crc(out.first(std::min(kTagCrcBytes, out.size())));
  for (std::size_t index = out.size(); index < kTagCrcBytes; ++index) {
    tag_crc = mp3_lame_crc(std::array<std::uint8_t, 1>{0}, tag_crc);
  }
  put_big_endian(out, lame + kLameTagCrcAt, tag_crc, 2);
}

}  // namespace mediasplit
