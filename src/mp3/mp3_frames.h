#pragma once

// Reading MPEG layer III frames from bytes: frame headers, the Info (Xing)
// frame with its LAME extension, the bit reservoir each frame borrows from,
// and the checksums of the LAME extension.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mediasplit {

using Mp3Bytes = std::span<const std::uint8_t>;

// The `count` bytes at `at` as one big-endian number; whether `text` is at `at`.
std::uint32_t mp3_big_endian(Mp3Bytes bytes, std::int64_t at, int count);
bool mp3_bytes_hold(Mp3Bytes bytes, std::int64_t at, const char* text);

// The header of an MPEG layer III frame.
struct Mp3FrameHeader {
  int rate = 0;
  int frame_samples = 0;
  bool mpeg1 = false;
  bool mono = false;
  bool crc = false;       // a checksum follows the header
  std::int64_t size = 0;  // the frame's bytes
  std::int64_t side = 0;  // the bytes of its side information
  int kbits = 0;          // its bitrate, in kbit/s
};
std::optional<Mp3FrameHeader> mp3_frame_header_at(Mp3Bytes bytes, std::int64_t at);

// The bytes of an ID3v2 tag at the start, footer included; 0 without one.
std::int64_t mp3_id3_length(Mp3Bytes head);

// The Info (or Xing) header of the first frame, as ffmpeg's muxer and LAME
// write it.
struct Mp3InfoFrame {
  std::int64_t frame = 0;    // where the frame starts
  std::int64_t size = 0;     // its bytes
  bool info = false;         // an Info frame, which plays nothing
  bool xing = false;         // tagged "Xing": the bitrate varies
  std::int64_t toc_at = -1;  // where its table of contents is
  int rate = 0;
  int frame_samples = 0;
  std::optional<std::int64_t> frames;  // the header's count of frames
  std::int64_t frames_at = -1;         // where that count is
  std::int64_t bytes_at = -1;          // where the count of bytes is
  std::int64_t lame_at = -1;           // the LAME extension's encoder string
  bool lame_read = false;              // whose delay ffmpeg's demuxer reads
};
// The first frame of `head` (after an ID3v2 tag); nothing when it is not a
// layer III frame.
std::optional<Mp3InfoFrame> mp3_first_frame(Mp3Bytes head);

// How the sound of an MP3 file was encoded, as far as its head tells: a
// constant bitrate (an Info frame or none) or a variable one (a Xing
// frame), in kbit/s: a variable one's is the average the frame's counts of
// frames and bytes give (else the first frame's). Nothing for what is not
// an MP3 file.
struct Mp3Bitrate {
  bool variable = false;
  int kbits = 0;
};
std::optional<Mp3Bitrate> mp3_bitrate(Mp3Bytes head);

// Offsets in the LAME extension, from its encoder string.
inline constexpr std::int64_t kLameEdgesAt = 21;     // delay and padding, 12 bits each
inline constexpr std::int64_t kLameMusicCrcAt = 32;  // CRC-16 of the music data
inline constexpr std::int64_t kLameTagCrcAt = 34;    // CRC-16 of the frame up to here

// The CRC-16 of the LAME extension (polynomial 0x8005, reflected).
std::uint16_t mp3_lame_crc(Mp3Bytes bytes, std::uint16_t crc = 0);

// The music data of an MP3 file whose first frame is `info` (an Info
// frame): every byte after that frame, up to an ID3v1 tag at the end.
Mp3Bytes mp3_music_data(Mp3Bytes file, const Mp3InfoFrame& info);

// How many of the samples an MP3 file plays first (after its LAME header's
// delay) come from frames whose bit reservoir starts before the file's
// first frame, so that they decode to silence or worse: 0 when every frame
// that plays has the bytes it borrows. `file` is the file from its start,
// at least as far as the frames that play first. Nothing for what is not
// an MP3 file headed by a LAME header.
std::optional<std::int64_t> mp3_unfed_samples(Mp3Bytes file);

// A frame reaches back at most this many bytes for its main data (MPEG-1's
// 9-bit main_data_begin; MPEG-2's 8 bits reach less).
inline constexpr std::int64_t kMp3FarthestBorrow = 511;

// How a frame's main data lies: the bytes after its header, checksum and
// side information, and how far before them its own data begins.
struct Mp3MainData {
  std::int64_t at = 0;     // where its main-data area starts in the frame
  std::int64_t size = 0;   // the area's bytes
  std::int64_t begin = 0;  // main_data_begin
};
// Nothing when `frame` is not a whole layer III frame.
std::optional<Mp3MainData> mp3_main_data(Mp3Bytes frame);

// Whether a piece of frames plays whole from the first frame its decoder
// needs (`needed_from`, the one before the first played sample's): the
// frames' main data, from the piece's first frame on. Nothing while the
// frames seen so far can't tell (fewer than the borrow reaches), unless
// `all` says they are all the piece has.
std::optional<bool> mp3_frames_fed(std::span<const Mp3MainData> frames, std::int64_t needed_from,
                                   bool all);

// A frame that takes the place of a priming frame `frame` and carries the
// bit reservoir its successors borrow: the same version, rate and channel
// mode at the largest bitrate, no checksum, side information of zeros (it
// decodes to silence) and a main-data area that ends with `reservoir`, the
// main data that precedes the next frame's (its last bytes kept when the
// area is smaller). Nothing when `frame` is not a layer III frame.
std::optional<std::vector<std::uint8_t>> mp3_fed_frame(Mp3Bytes frame, Mp3Bytes reservoir);

}  // namespace mediasplit
