// Reads an MP3 file as libavformat's mp3 demuxer and parser would: tag, Info frame, trims, frames.
#include "mp3/mp3_source.h"

#include <algorithm>

#include "mp3/mp3_edges.h"

namespace mediasplit {

namespace {

std::uint32_t syncsafe(Mp3Bytes bytes, std::int64_t at) {
  std::uint32_t value = 0;
  for (int index = 0; index < 4; ++index) {
    value = (value << 7) | (bytes[static_cast<std::size_t>(at + index)] & 0x7f);
  }
  return value;
}

// The clock of libavformat's mp3 demuxer: the least common multiple of
// every MP3 sample rate, so that any count of samples is a whole number of ticks.
constexpr std::int64_t kDemuxerTicks = 14112000;

// Ticks of the demuxer's clock in µs, rounded as av_rescale_q rounds
// (to the nearest, halves away from zero).
std::int64_t ticks_to_us(std::int64_t ticks) {
  return (ticks * 1000000 + kDemuxerTicks / 2) / kDemuxerTicks;
}

// Whether an ID3v2 tag holds only what changes nothing but the file's
// metadata: text frames ("TIT2", "TXXX"...) and comments of version 2.3 or
// 2.4, with neither unsynchronisation nor an extended header. A picture
// becomes a stream of its own and chapters become chapters: those and
// anything else are left to libavformat.
bool plain_text_tag(Mp3Bytes file, std::int64_t tag_size) {
  const int version = file[3];
  if ((version != 3 && version != 4) || file[4] == 0xff || (file[5] & 0xef) != 0 ||
      tag_size > static_cast<std::int64_t>(file.size())) {
    return false;
  }
  // A size byte with its top bit set makes it no tag at all to libavformat.
  if (((file[6] | file[7] | file[8] | file[9]) & 0x80) != 0) {
    return false;
  }
  const std::int64_t end = 10 + syncsafe(file, 6);
  for (std::int64_t at = 10; at + 10 <= end && file[static_cast<std::size_t>(at)] != 0;) {
    for (std::int64_t index = 0; index < 4; ++index) {
      const char c = static_cast<char>(file[static_cast<std::size_t>(at + index)]);
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    const std::int64_t size = version == 4 ? syncsafe(file, at + 4) : mp3_big_endian(file, at + 4, 4);
    // Compressed, encrypted or unsynchronised frames read differently.
    if ((file[static_cast<std::size_t>(at)] != 'T' && !mp3_bytes_hold(file, at, "COMM")) ||
        file[static_cast<std::size_t>(at + 9)] != 0 || at + 10 + size > end) {
      return false;
    }
    at += 10 + size;
  }
  return true;
}

// The header bits two frames in a row must share for the demuxer to take
// the first as the start of the sound (sync, version, layer, rate, channel
// mode, copyright, original, emphasis).
constexpr std::uint32_t kSameStreamMask = 0xfffe0ccf;

// Frames in a row at the head that libavformat's probe needs to call the
// file MP3 above any other format: with fewer, another format's probe
// (H.263's, say) can score as high, and then no format is found at all.
constexpr std::size_t kProbedFrames = 7;

// Whether a frame of the head would stop libavformat's probe from counting
// on: more than two places in it that look like its own header.
bool looks_like_headers(Mp3Bytes file, Mp3SourceFrame frame) {
  const std::uint32_t header = mp3_big_endian(file, frame.at, 4) & kSameStreamMask;
  int alike = 0;
  for (std::int64_t at = frame.at + 4; at < frame.at + frame.size && alike <= 2; ++at) {
    std::uint32_t word = 0;
    for (std::int64_t index = at; index < at + 4; ++index) {
      word = (word << 8) |
             (index < static_cast<std::int64_t>(file.size()) ? file[static_cast<std::size_t>(index)] : 0);
    }
    alike += (word & kSameStreamMask) == header ? 1 : 0;
  }
  return alike > 2;
}

}  // namespace

std::optional<Mp3Source> read_mp3_source(std::span<const std::uint8_t> file) {
  Mp3Source source;
  source.tag_size = mp3_id3_length(file);
  if (source.tag_size > 0 && !plain_text_tag(file, source.tag_size)) {
    return std::nullopt;
  }
  const std::optional<Mp3InfoFrame> info = mp3_first_frame(file);
  // An Info frame that counts its frames and holds the whole LAME extension
  // (else the demuxer reads the extension's fields from the next frame).
  if (!info || !info->info || !info->frames || *info->frames == 0 || info->lame_at < 0) {
    return std::nullopt;
  }
  const std::int64_t base = info->frame;
  // A VBRI header, read at a fixed place, would count the frames instead.
  if (mp3_bytes_hold(file, base + 36, "VBRI")) {
    return std::nullopt;
  }
  const auto file_size = static_cast<std::int64_t>(file.size());
  if (info->bytes_at >= 0) {
    // The demuxer distrusts a count of bytes that is off by more than a
    // 16th (a concatenated or a growing file).
    const std::int64_t counted = mp3_big_endian(file, info->bytes_at, 4);
    const std::int64_t actual = file_size - base - 4;
    const std::int64_t least = std::min(counted, actual);
    if (counted > 0 && std::max(counted, actual) - least > least / 16) {
      return std::nullopt;
    }
  }
  source.info = *info;
  source.sample_rate = info->rate;
  source.frame_samples = info->frame_samples;
  const std::optional<Mp3FrameHeader> info_header = mp3_frame_header_at(file, base);
  // Every byte after the Info frame must be a frame of the same stream, up
  // to the last byte: junk, a tag or a cut-off frame would come out of the
  // parser as packets of their own.
  for (std::int64_t at = base + info->size; at < file_size;) {
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(file, at);
    if (!header || header->rate != info_header->rate ||
        header->frame_samples != info_header->frame_samples ||
        header->mono != info_header->mono || at + header->size > file_size) {
      return std::nullopt;
    }
    source.frames.push_back({at, header->size});
    at += header->size;
  }
  // The demuxer starts on the first frame only when the next one shares its
  // header bits (a lone frame fails to open at all).
  if (source.frames.size() < 2 || static_cast<std::int64_t>(source.frames.size()) != *info->frames ||
      (mp3_big_endian(file, source.frames[0].at, 4) & kSameStreamMask) !=
          (mp3_big_endian(file, source.frames[1].at, 4) & kSameStreamMask)) {
    return std::nullopt;
  }
  // The Info frame counts among the frames libavformat's probe sees.
  if (source.frames.size() + 1 < kProbedFrames ||
      looks_like_headers(file, {info->frame, info->size})) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index + 1 < kProbedFrames; ++index) {
    if (looks_like_headers(file, source.frames[index])) {
      return std::nullopt;
    }
  }
  const auto frames = static_cast<std::int64_t>(*info->frames);
  const std::int64_t ticks_per_sample = kDemuxerTicks / source.sample_rate;
  if (info->lame_read) {
    const std::uint32_t edges = mp3_big_endian(file, info->lame_at + kLameEdgesAt, 3);
    source.start_skip = (edges >> 12) + kMp3DecoderDelay;
    source.end_discard_from = frames * source.frame_samples - (edges & 0xfff) + kMp3DecoderDelay;
    source.start_time_us = ticks_to_us(source.start_skip * ticks_per_sample);
  }
  source.duration_us = ticks_to_us(frames * source.frame_samples * ticks_per_sample);
  return source;
}

}  // namespace mediasplit
