// Ends the picture of an MP4 or MOV file at a given time through its edit list.
#include "container/mp4_picture_end.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace mediasplit::container {

namespace {

// Reads the most significant byte first. The caller makes sure that at + size lies inside `bytes`;
// the unsigned cast keeps a byte from 0x80 on from spreading its sign bit.
std::uint64_t read_be(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int index = 0; index < size; ++index) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
  }
  return value;
}

// Fills from the last byte backwards, so 0x0102 in four bytes becomes 00 00 01 02; bits beyond
// `size` bytes are dropped.
void write_be(std::string& bytes, std::size_t at, int size, std::uint64_t value) {
  for (int index = size - 1; index >= 0; --index) {
    bytes[at + static_cast<std::size_t>(index)] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// Offsets count from the start of the whole buffer, not from the parent, and stay valid after an
// edit because fields are overwritten without changing any length.
struct Box {
  std::size_t content = 0;  // where its content starts
  std::size_t end = 0;
  std::string type;
};

// The boxes that lie one after another in [from, to); none when one runs past `to`.
std::optional<std::vector<Box>> children(const std::string& bytes, std::size_t from,
                                         std::size_t to) {
  std::vector<Box> boxes;
  // Fewer than 8 bytes can't hold a size and a type, so such a remainder ends the walk without
  // failing it.
  while (from + 8 <= to) {
    std::uint64_t size = read_be(bytes, from, 4);
    std::size_t header = 8;
    // Size 1 means that the real size follows the type as 64 bits, which makes the header 16 bytes
    // long.
    if (size == 1) {
      if (from + 16 > to) {
        return std::nullopt;
      }
      size = read_be(bytes, from + 8, 8);
      header = 16;
    } else if (size == 0) {
      // Size 0 stands for a box that reaches to the end of its surroundings.
      size = to - from;
    }
    // Compared with the room left, not as from + size, so a huge 64-bit size can't wrap around.
    // The lower bound makes every pass move forward.
    if (size < header || size > to - from) {
      return std::nullopt;
    }
    boxes.push_back(
        {from + header, from + static_cast<std::size_t>(size), bytes.substr(from + 4, 4)});
    from += static_cast<std::size_t>(size);
  }
  return boxes;
}

std::optional<Box> child(const std::string& bytes, const Box& parent, const char* type) {
  const std::optional<std::vector<Box>> boxes = children(bytes, parent.content, parent.end);
  if (!boxes) {
    return std::nullopt;
  }
  const auto found =
      std::find_if(boxes->begin(), boxes->end(), [&](const Box& box) { return box.type == type; });
  return found == boxes->end() ? std::nullopt : std::optional<Box>(*found);
}

// A full box's field: at `v0` in version 0 (`v0_size` bytes), at `v1` in version 1 (8 bytes).
struct Field {
  std::size_t at = 0;
  int size = 4;
};
// The first content byte is the version; `v0` and `v1` count from that byte. For tkhd's duration
// (20, 4, 28) this gives four bytes at 20 or eight bytes at 28.
std::optional<Field> field(const std::string& bytes, const Box& box, std::size_t v0, int v0_size,
                           std::size_t v1) {
  if (box.content >= box.end) {
    return std::nullopt;
  }
  const bool wide = bytes[box.content] == 1;
  const Field found = wide ? Field{box.content + v1, 8} : Field{box.content + v0, v0_size};
  if (found.at + static_cast<std::size_t>(found.size) > box.end) {
    return std::nullopt;
  }
  return found;
}

bool is_video(const std::string& bytes, const Box& track) {
  const std::optional<Box> media = child(bytes, track, "mdia");
  const std::optional<Box> handler = media ? child(bytes, *media, "hdlr") : std::nullopt;
  // The handler type follows four bytes of version and flags and four more bytes, hence offset 8.
  return handler && handler->content + 12 <= handler->end &&
         bytes.compare(handler->content + 8, 4, "vide") == 0;
}

// Ends the picture of `track` at `limit` in movie units; its duration then, or none.
std::optional<std::uint64_t> end_track_at(std::string& bytes, const Box& track,
                                          std::uint64_t limit) {
  const std::optional<Box> edits = child(bytes, track, "edts");
  const std::optional<Box> list = edits ? child(bytes, *edits, "elst") : std::nullopt;
  const std::optional<Box> header = child(bytes, track, "tkhd");
  const std::optional<Field> duration = header ? field(bytes, *header, 20, 4, 28) : std::nullopt;
  if (!list || !duration || list->content + 8 > list->end) {
    return std::nullopt;
  }
  const bool wide = bytes[list->content] == 1;
  const int width = wide ? 8 : 4;
  // An entry is a duration and a media time of `width` bytes each, then a four-byte rate: 4 + 4 +
  // 4 or 8 + 8 + 4.
  const std::size_t entry_size = wide ? 20 : 12;
  const std::uint64_t count = read_be(bytes, list->content + 4, 4);
  // The count has 32 bits, so the product can't overflow; past this check every entry read below
  // stays inside the list.
  if (count == 0 || list->content + 8 + count * entry_size > list->end) {
    return std::nullopt;
  }
  // A media time of -1, all bits set, marks an empty edit, which shows nothing for its duration.
  const std::uint64_t empty = wide ? ~std::uint64_t{0} : 0xffffffffU;
  std::uint64_t before = 0;
  std::uint64_t total = 0;
  std::optional<std::size_t> last_media;
  // Afterwards `before` is where the last edit with media starts and `total` where the list ends.
  // An empty edit of 500 followed by a media edit of 4000 gives 500 and 4500.
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::size_t at = list->content + 8 + index * entry_size;
    if (read_be(bytes, at + static_cast<std::size_t>(width), width) != empty) {
      last_media = at;
      before = total;
    }
    total += read_be(bytes, at, width);
  }
  // Ending here would leave the last media edit no duration at all, so the track is refused.
  if (!last_media || limit <= before) {
    return std::nullopt;
  }
  if (total <= limit) {
    return read_be(bytes, duration->at, duration->size);
  }
  const std::uint64_t shown = read_be(bytes, *last_media, width);
  const std::uint64_t after = total - before - shown;  // edits after the last with media
  if (after > 0) {
    return std::nullopt;
  }
  // With `before` 500 and a limit of 3000 the edit becomes 2500 long. It only shrinks, so it fits
  // the width it had.
  write_be(bytes, *last_media, width, limit - before);
  write_be(bytes, duration->at, duration->size, limit);
  return limit;
}

}  // namespace

bool end_moov_picture_at(std::string& moov, double seconds) {
  const std::optional<std::vector<Box>> top = children(moov, 0, moov.size());
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (!top || top->size() != 1 || top->front().type != "moov" || !(seconds > 0.0)) {
    return false;
  }
  const Box& movie = top->front();
  const std::optional<std::vector<Box>> boxes = children(moov, movie.content, movie.end);
  const std::optional<Box> header = child(moov, movie, "mvhd");
  // The time scale has four bytes in both versions, so only the position found here is used and
  // the reads below ask for four.
  const std::optional<Field> scale = header ? field(moov, *header, 12, 4, 20) : std::nullopt;
  const std::optional<Field> length = header ? field(moov, *header, 16, 4, 24) : std::nullopt;
  if (!boxes || !scale || !length || read_be(moov, scale->at, 4) == 0) {
    return false;
  }
  // Seconds become movie units: 2.5 s at a scale of 1000 is 2500.
  const auto limit = static_cast<std::uint64_t>(
      std::llround(seconds * static_cast<double>(read_be(moov, scale->at, 4))));
  std::uint64_t longest = 0;
  for (const Box& track : *boxes) {
    if (track.type != "trak") {
      continue;
    }
    std::optional<std::uint64_t> duration;
    if (is_video(moov, track)) {
      duration = end_track_at(moov, track, limit);
    } else if (const std::optional<Box> track_header = child(moov, track, "tkhd")) {
      if (const std::optional<Field> own = field(moov, *track_header, 20, 4, 28)) {
        duration = read_be(moov, own->at, own->size);
      }
    }
    // Earlier tracks may already be shortened in `moov` by now, so a caller must discard the
    // buffer when it gets false.
    if (!duration) {
      return false;
    }
    // Other tracks count with their unchanged durations, so sound that outlasts the picture keeps
    // the movie as long as itself.
    longest = std::max(longest, *duration);
  }
  write_be(moov, length->at, length->size, longest);
  return true;
}

bool end_mp4_picture_at(const std::string& path, double seconds) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    return false;
  }
  file.seekg(0, std::ios::end);
  const auto file_size = static_cast<std::uint64_t>(file.tellg());
  std::uint64_t at = 0;
  while (at + 8 <= file_size) {
    std::string head(16, '\0');
    file.seekg(static_cast<std::streamoff>(at));
    // Asks for no more than the file still has: a short read would set the stream's fail state and
    // make the later reads fail too.
    file.read(head.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(16, file_size - at)));
    std::uint64_t size = read_be(head, 0, 4);
    if (size == 1) {
      size = read_be(head, 8, 8);
    } else if (size == 0) {
      size = file_size - at;
    }
    if (size < 8 || size > file_size - at) {
      return false;
    }
    if (head.compare(4, 4, "moov") == 0) {
      std::string moov(static_cast<std::size_t>(size), '\0');
      file.seekg(static_cast<std::streamoff>(at));
      // The work is done on a copy in memory, so a failure up to here leaves the file as it was.
      if (!file.read(moov.data(), static_cast<std::streamsize>(size)) ||
          !end_moov_picture_at(moov, seconds)) {
        return false;
      }
      // Same place and same length, so the media data doesn't move and the sample offsets stored
      // in the moov box still hold.
      file.seekp(static_cast<std::streamoff>(at));
      file.write(moov.data(), static_cast<std::streamsize>(size));
      // Flushed before the state is looked at, so that a failed write shows in the result.
      file.flush();
      return static_cast<bool>(file);
    }
    at += size;
  }
  return false;
}

}  // namespace mediasplit::container
