// Feeds arbitrary bytes through the MP3 reading that the worker does without libavformat
// (the source, its tag, the Info frame of a piece), and checks what the readers promise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "mp3/mp3_piece_info.h"
#include "mp3/mp3_piece_tag.h"
#include "mp3/mp3_source.h"

namespace {

using namespace mediasplit;

// Ends the process on a broken promise, so that the fuzzer keeps the input that caused it.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Mp3Bytes bytes(data, size);
  // Any bytes as the tag of a source.
  if (const std::optional<std::vector<std::uint8_t>> tag = mp3_piece_tag(bytes, "Lavf")) {
    // The size test comes first because it guards the two indexed reads after it. Byte 3 holds the
    // major version of an ID3v2 header.
    require(tag->size() >= 10 && (*tag)[0] == 'I' && (*tag)[3] == 4, "an ID3v2.4 header");
    // The length read back from the header must match the bytes really produced, or a reader would
    // look for the audio in the wrong place.
    require(mp3_id3_length(*tag) == static_cast<std::int64_t>(tag->size()), "its size");
  }
  const std::optional<Mp3Source> source = read_mp3_source(bytes);
  if (!source) {
    return 0;
  }
  for (const Mp3SourceFrame& frame : source->frames) {
    // A frame may end exactly at the end of the input but not beyond. The subspan calls further
    // down rely on this, as they do no checking that can be counted on.
    require(
        frame.at >= 0 && frame.size > 0 && frame.at + frame.size <= static_cast<std::int64_t>(size),
        "frames inside the file");
  }
  // Has to hold before the next line, because first() requires a count within the span. The tag
  // made there is not looked at; only the reading is exercised.
  require(source->tag_size <= static_cast<std::int64_t>(size), "the tag inside the file");
  mp3_piece_tag(bytes.first(static_cast<std::size_t>(source->tag_size)), "Lavf");
  const std::optional<Mp3StreamFacts> facts = mp3_stream_facts(bytes, *source, true);
  if (!facts) {
    return 0;
  }
  std::optional<Mp3PieceInfo> info = Mp3PieceInfo::for_stream(*facts);
  if (!info) {
    return 0;
  }
  // The whole source plays the part of one piece, so the count written later must equal its number
  // of frames.
  for (const Mp3SourceFrame& frame : source->frames) {
    info->add(
        bytes.subspan(static_cast<std::size_t>(frame.at), static_cast<std::size_t>(frame.size)));
  }
  // The buffer is exactly as large as announced, so a longer write would be an overrun that a
  // sanitizer build can report.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(info->size()));
  info->write(frame, 4095, 4095);
  // Reads the written frame back. The Info frame must not count itself: three source frames have
  // to come back as 3, not 4.
  const std::optional<Mp3InfoFrame> written = mp3_first_frame(frame);
  require(written && written->info && written->frames &&
              *written->frames == static_cast<std::int64_t>(source->frames.size()),
          "an Info frame that counts the piece's frames");
  return 0;
}
