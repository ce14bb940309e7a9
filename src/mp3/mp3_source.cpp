// Reads an MP3 file as libavformat's mp3 demuxer and parser would: tag, Info frame, trims, frames.
#include "mp3/mp3_source.h"

#include <algorithm>
#include <utility>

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
    const std::int64_t size =
        version == 4 ? syncsafe(file, at + 4) : mp3_big_endian(file, at + 4, 4);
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
// on: more than two places in it that look like its own header. `bytes`:
// from the frame's start on (what follows it is read too, zeros past the end).
bool looks_like_headers(Mp3Bytes bytes, std::int64_t frame_size) {
  const std::uint32_t header = mp3_big_endian(bytes, 0, 4) & kSameStreamMask;
  int alike = 0;
  for (std::int64_t at = 4; at < frame_size && alike <= 2; ++at) {
    std::uint32_t word = 0;
    for (std::int64_t index = at; index < at + 4; ++index) {
      word = (word << 8) | (index < static_cast<std::int64_t>(bytes.size())
                                ? bytes[static_cast<std::size_t>(index)]
                                : 0);
    }
    alike += (word & kSameStreamMask) == header ? 1 : 0;
  }
  return alike > 2;
}

}  // namespace

Mp3SourceReader::Mp3SourceReader(Mp3Bytes head, std::int64_t file_size) : file_size_(file_size) {
  Mp3Source source;
  source.tag_size = mp3_id3_length(head);
  if (source.tag_size > 0 && !plain_text_tag(head, source.tag_size)) {
    return;
  }
  const std::optional<Mp3InfoFrame> info = mp3_first_frame(head);
  // An Info frame that counts its frames and holds the whole LAME extension
  // (else the demuxer reads the extension's fields from the next frame).
  if (!info || !info->info || !info->frames || *info->frames == 0 || info->lame_at < 0) {
    return;
  }
  const std::int64_t base = info->frame;
  // A VBRI header, read at a fixed place, would count the frames instead.
  if (mp3_bytes_hold(head, base + 36, "VBRI") ||
      looks_like_headers(head.subspan(static_cast<std::size_t>(base)), info->size)) {
    return;
  }
  if (info->bytes_at >= 0) {
    // The demuxer distrusts a count of bytes that is off by more than a
    // 16th (a concatenated or a growing file).
    const std::int64_t counted = mp3_big_endian(head, info->bytes_at, 4);
    const std::int64_t actual = file_size - base - 4;
    const std::int64_t least = std::min(counted, actual);
    if (counted > 0 && std::max(counted, actual) - least > least / 16) {
      return;
    }
  }
  source.info = *info;
  source.sample_rate = info->rate;
  source.frame_samples = info->frame_samples;
  const auto frames = static_cast<std::int64_t>(*info->frames);
  const std::int64_t ticks_per_sample = kDemuxerTicks / source.sample_rate;
  if (info->lame_read) {
    const std::uint32_t edges = mp3_big_endian(head, info->lame_at + kLameEdgesAt, 3);
    source.start_skip = (edges >> 12) + kMp3DecoderDelay;
    source.end_discard_from = frames * source.frame_samples - (edges & 0xfff) + kMp3DecoderDelay;
    source.start_time_us = ticks_to_us(source.start_skip * ticks_per_sample);
  }
  source.duration_us = ticks_to_us(frames * source.frame_samples * ticks_per_sample);
  info_header_ = *mp3_frame_header_at(head, base);
  // As many as the Info frame counts, as far as the file can hold (the
  // smallest frame is 24 bytes).
  source.frames.reserve(static_cast<std::size_t>(std::min(frames, file_size / 24 + 1)));
  next_at_ = base + info->size;
  source_ = std::move(source);
}

bool Mp3SourceReader::done() const { return !source_ || next_at_ >= file_size_; }

void Mp3SourceReader::feed(Mp3Bytes bytes) {
  if (done()) {
    return;
  }
  const std::int64_t end = std::min(next_at_ + static_cast<std::int64_t>(bytes.size()), file_size_);
  const auto refuse = [this] { source_.reset(); };
  std::vector<Mp3SourceFrame>& frames = source_->frames;
  // Every byte after the Info frame must be a frame of the same stream, up
  // to the last byte: junk, a tag or a cut-off frame would come out of the
  // parser as packets of their own.
  std::int64_t at = next_at_;
  while (at < end) {
    const Mp3Bytes from_frame = bytes.subspan(static_cast<std::size_t>(at - next_at_));
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(from_frame, 0);
    if (!header && end - at < 4 && end < file_size_) {
      break;  // the rest of the header comes with the next bytes
    }
    if (!header || header->rate != info_header_.rate ||
        header->frame_samples != info_header_.frame_samples || header->mono != info_header_.mono ||
        at + header->size > file_size_) {
      return refuse();
    }
    if (at + header->size > end) {
      break;
    }
    // The demuxer starts on the first frame only when the next one shares
    // its header bits; the probe counts the first frames on.
    if ((frames.size() == 1 &&
         (mp3_big_endian(from_frame, 0, 4) & kSameStreamMask) != first_header_word_) ||
        (frames.size() + 1 < kProbedFrames && looks_like_headers(from_frame, header->size))) {
      return refuse();
    }
    if (frames.empty()) {
      first_header_word_ = mp3_big_endian(from_frame, 0, 4) & kSameStreamMask;
    }
    frames.push_back({at, header->size});
    at += header->size;
  }
  next_at_ = at;
}

std::optional<Mp3Source> Mp3SourceReader::take_source() {
  // Too few frames for libavformat's probe (a lone frame after the Info
  // frame even fails to open), or fewer or more than the Info frame counts.
  if (!source_ || next_at_ != file_size_ || source_->frames.size() + 1 < kProbedFrames ||
      static_cast<std::int64_t>(source_->frames.size()) != *source_->info.frames) {
    return std::nullopt;
  }
  return std::exchange(source_, std::nullopt);
}

std::optional<Mp3Source> read_mp3_source(std::span<const std::uint8_t> file) {
  Mp3SourceReader reader(file, static_cast<std::int64_t>(file.size()));
  if (!reader.done()) {
    reader.feed(file.subspan(static_cast<std::size_t>(reader.next_at())));
  }
  return reader.take_source();
}

}  // namespace mediasplit
