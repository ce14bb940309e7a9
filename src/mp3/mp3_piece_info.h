#pragma once

// The Info (Xing) frame that libavformat's mp3 muxer writes at the head of
// a piece and fills in once its frames are written: the counts of frames
// and bytes, the table of contents, the LAME extension with the encoder,
// delay and padding, the music's length and the two checksums.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mp3/mp3_frames.h"
#include "mp3/mp3_source.h"

namespace mediasplit {

// What the muxer takes from the stream it copies: its rate and channels,
// its bitrate (bit/s) as the demuxer reports it, and the encoder that the
// source's LAME extension names (nothing when the demuxer does not trust it).
struct Mp3StreamFacts {
  int sample_rate = 0;
  bool mono = false;
  std::int64_t bit_rate = 0;
  std::optional<std::array<std::uint8_t, 9>> encoder;
};

// The facts of a source as libavformat reads them (`one_bitrate`: whether
// all its frames have the first one's bitrate); nothing when its bitrate is
// not one the demuxer reports for sure (an Info frame over frames of
// several bitrates).
std::optional<Mp3StreamFacts> mp3_stream_facts(Mp3Bytes file, const Mp3Source& source,
                                               bool one_bitrate);

// The Info frame of a piece, counted frame by frame as the muxer counts.
class Mp3PieceInfo {
 public:
  // Nothing for a stream the muxer writes no Info frame for.
  static std::optional<Mp3PieceInfo> for_stream(const Mp3StreamFacts& facts);

  // The frame's bytes.
  std::int64_t size() const { return frame_size_; }

  // Counts one frame written after it.
  void add(Mp3Bytes frame);

  // The frame once every frame is counted, with the LAME extension's delay
  // and padding; `out` holds size() bytes.
  void write(std::span<std::uint8_t> out, std::int64_t delay, std::int64_t padding) const;

 private:
  Mp3PieceInfo() = default;

  static constexpr std::size_t kBags = 400;
  std::array<std::uint8_t, 4> header_{};
  std::optional<std::array<std::uint8_t, 9>> encoder_;
  std::int64_t frame_size_ = 0;
  std::int64_t tag_at_ = 0;  // where "Xing" or "Info" stands
  // As the muxer keeps them: frames, bytes so far (this frame's included),
  // the table of contents' bags, the checksum of the music.
  std::int64_t frames_ = 0;
  std::int64_t bytes_ = 0;
  std::uint32_t want_ = 1;
  std::uint32_t seen_ = 0;
  std::uint32_t pos_ = 0;
  std::array<std::uint64_t, kBags> bags_{};
  int first_kbits_ = 0;
  bool variable_ = false;
  std::uint16_t music_crc_ = 0;
};

}  // namespace mediasplit
