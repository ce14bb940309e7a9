#pragma once

// An MP3 file as libavformat's mp3 demuxer sees it, read without libavformat:
// its tag, its Info frame, the samples the demuxer drops at each end and the
// frames its parser hands out, for files whose every byte is understood.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mp3/mp3_frames.h"

namespace mediasplit {

// An MP3 file as libavformat's mp3 demuxer sees it, read without libavformat.
struct Mp3SourceFrame {
  std::int64_t at = 0;    // where the frame's bytes start in the file
  std::int64_t size = 0;  // its bytes
};
struct Mp3Source {
  std::int64_t tag_size = 0;  // the ID3v2 tag at the head, header (and footer) included; 0: none
  Mp3InfoFrame info;          // the Info/Xing frame (mp3_frames.h), which plays nothing
  int sample_rate = 0;
  int frame_samples = 0;        // every frame's samples (1152 or 576)
  std::int64_t start_skip = 0;  // samples libavformat drops at the start (the LAME delay + 529)
  std::int64_t end_discard_from = -1;  // first sample libavformat drops at the end; -1: none
  std::vector<Mp3SourceFrame> frames;  // the audio frames after the Info frame, in file order
  // What libavformat reports, in AV_TIME_BASE units (µs): the container's start time and duration.
  std::int64_t start_time_us = 0;
  std::int64_t duration_us = 0;
};
// Nothing for a file the worker does not read without libavformat (not MP3, no Info/Xing frame
// with a frame count, a tag at the end (ID3v1, APE, Lyrics3), frames whose rate or layer change,
// free format, a cover picture...): libavformat then takes it, as today.
std::optional<Mp3Source> read_mp3_source(std::span<const std::uint8_t> file);

// The same reading a stretch at a time, for a file too long to hold at once:
//   Mp3SourceReader reader(head, size);
//   while (!reader.done()) reader.feed(bytes from reader.next_at() on);  // (stop when none come)
//   std::optional<Mp3Source> source = reader.take_source();
class Mp3SourceReader {
 public:
  // `head`: the file's first bytes, as far as its tag, its Info frame and a
  // few frames more (64 KiB hold them, but for a tag with a picture);
  // `file_size`: all of its bytes.
  Mp3SourceReader(std::span<const std::uint8_t> head, std::int64_t file_size);
  // Where the bytes to feed next start in the file.
  std::int64_t next_at() const { return next_at_; }
  // Whether every frame is read, or the file is known to be libavformat's.
  bool done() const;
  // Reads the frames that `bytes`, from next_at() on, hold whole: at least
  // a frame's worth (1,441 bytes), unless the file ends sooner.
  void feed(std::span<const std::uint8_t> bytes);
  // What read_mp3_source reads, once every frame is read; nothing before,
  // and nothing after it was taken.
  std::optional<Mp3Source> take_source();

 private:
  std::optional<Mp3Source> source_;  // nothing once the file is known to be libavformat's
  std::int64_t file_size_ = 0;
  std::int64_t next_at_ = 0;
  Mp3FrameHeader info_header_;
  std::uint32_t first_header_word_ = 0;  // the first frame's header bits two frames share
};

}  // namespace mediasplit
