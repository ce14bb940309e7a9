// Reads the frame length of raw ADTS and AC-3 sound from its first frame header.
#include "media/raw_sound_frames.h"

#include <array>
#include <cstdint>

#include <QFile>

namespace mediasplit {

namespace {

// Length of the ID3v2 tag in front of the sound, 0 when `head` has none or is under ten bytes.
qsizetype id3_bytes(const QByteArray& head) {
  if (head.size() < 10 || !head.startsWith("ID3")) {
    return 0;
  }
  qsizetype size = 0;
  // Four bytes of seven bits each, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257.
  for (int index = 6; index < 10; ++index) {
    size = (size << 7) | (static_cast<std::uint8_t>(head[index]) & 0x7f);
  }
  // The stored size leaves out the ten-byte header and the footer that flag 0x10 announces.
  return 10 + size + ((static_cast<std::uint8_t>(head[5]) & 0x10) != 0 ? 10 : 0);
}

}  // namespace

std::optional<double> raw_frame_seconds_of(const QByteArray& head) {
  const qsizetype at = id3_bytes(head);
  // byte(5) is the last one read below; a head that ends inside its tag stops here too.
  if (head.size() < at + 6) {
    return std::nullopt;
  }
  const auto byte = [&](qsizetype offset) { return static_cast<std::uint8_t>(head[at + offset]); };
  // The mask skips the version and protection bits but wants layer 0, so an MP3 header (ff fb)
  // fails.
  if (byte(0) == 0xff && (byte(1) & 0xf6) == 0xf0) {
    // ADTS: 1,024 samples a frame.
    static constexpr std::array<int, 13> kRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
    const std::size_t index = (byte(2) >> 2) & 0x0f;
    if (index >= kRates.size()) {
      return std::nullopt;
    }
    return 1024.0 / kRates[index];
  }
  if (byte(0) == 0x0b && byte(1) == 0x77) {
    // AC-3 (not E-AC-3, whose frames vary): 1,536 samples a frame.
    static constexpr std::array<int, 3> kRates{48000, 44100, 32000};
    const std::size_t index = byte(4) >> 6;
    const int bsid = byte(5) >> 3;
    // Two bits can give 3, which has no rate here.
    if (index >= kRates.size() || bsid > 10) {
      return std::nullopt;
    }
    return 1536.0 / kRates[index];
  }
  return std::nullopt;
}

std::optional<double> raw_frame_seconds(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  QByteArray head = file.read(10);
  // Without a tag this reads six more bytes, 16 in all; with one, it reads through the tag to the
  // first frame header.
  head += file.read(id3_bytes(head) + 16 - head.size());
  return raw_frame_seconds_of(head);
}

double raw_frame_lead(double frame) { return frame - 1e-4; }

}  // namespace mediasplit
