// The ID3v2.4 tag of an MP3 piece, rewritten from its source's tag as libavformat does.
#include "mp3/mp3_piece_tag.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace mediasplit {

namespace {

// The text frames the muxer writes under their own name (the others become
// user texts): those of both versions and those of ID3v2.4, less the dates
// that the metadata conversions merge or rewrite (TDRL becomes TDRC, TDEN a
// creation time the muxer formats anew).
constexpr std::array<std::string_view, 43> kPlainTextFrames{
    "TALB", "TBPM", "TCOM", "TCON", "TCOP", "TDLY", "TENC", "TEXT", "TFLT", "TIT1", "TIT2",
    "TIT3", "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TOWN", "TPE1",
    "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK", "TRSN", "TRSO", "TSRC", "TSSE", "TDOR",
    "TDRC", "TDTG", "TIPL", "TMCL", "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST"};

// The names the metadata conversions give frames on reading and take back
// on writing: a user text of one of these names would come out renamed.
constexpr std::array<std::string_view, 24> kConvertedNames{
    "album",      "composer",    "genre",        "copyright",   "encoded_by", "title",
    "language",   "artist",      "album_artist", "performer",   "disc",       "publisher",
    "track",      "encoder",     "lyrics",       "compilation", "date",       "creation_time",
    "album-sort", "artist-sort", "title-sort",   "grouping",    "comment",    "composer-sort"};

constexpr std::int64_t kHeaderSize = 10;
// The muxer's padding after the last frame.
constexpr std::size_t kPadding = 10;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::int64_t syncsafe(Mp3Bytes bytes, std::size_t at) {
  std::int64_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) {
    if ((bytes[at + index] & 0x80) != 0) {
      return -1;
    }
    value = (value << 7) | bytes[at + index];
  }
  return value;
}

void put_syncsafe(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
  for (std::size_t index = 0; index < 4; ++index) {
    out[at + index] = static_cast<std::uint8_t>((value >> (7 * (3 - index))) & 0x7f);
  }
}

// A string of a text frame as the demuxer decodes it, in UTF-8: up to its
// terminator or the frame's end; `at` moves past it. Nothing for an
// encoding other than ISO-8859-1 (0) or UTF-8 (3).
std::optional<std::string> read_text(Mp3Bytes body, int encoding, std::size_t& at) {
  std::string text;
  for (; at < body.size() && body[at] != 0; ++at) {
    const std::uint8_t byte = body[at];
    if (encoding == 0 && byte >= 0x80) {
      text += static_cast<char>(0xc0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3f));
    } else {
      text += static_cast<char>(byte);
    }
  }
  if (at < body.size()) {
    ++at;  // the terminator
  }
  return text;
}

struct Entry {
  std::string key;  // a frame's name, or a user text's description
  std::string value;
  bool user = false;
};

// Whether a user text keeps its description through the conversions and is
// written as a user text again.
bool keeps_user_name(std::string_view name) {
  if (name.size() <= 4 || name.rfind("id3v2_priv", 0) == 0) {
    return false;
  }
  return std::none_of(kConvertedNames.begin(), kConvertedNames.end(),
                      [&](std::string_view converted) { return same_name(name, converted); });
}

// The entries of a source's tag in the demuxer's order; nothing for what
// this does not read exactly as it does.
std::optional<std::vector<Entry>> read_entries(Mp3Bytes tag) {
  std::vector<Entry> entries;
  if (tag.empty()) {
    return entries;
  }
  const int version = tag.size() >= kHeaderSize ? tag[3] : 0;
  const std::int64_t size = tag.size() >= kHeaderSize ? syncsafe(tag, 6) : -1;
  // No unsynchronisation, extended header, experimental bit or footer.
  if ((version != 3 && version != 4) || tag[5] != 0 || size < 0 ||
      kHeaderSize + size != static_cast<std::int64_t>(tag.size())) {
    return std::nullopt;
  }
  std::size_t at = kHeaderSize;
  while (at + kHeaderSize <= tag.size() && tag[at] != 0) {
    const std::string name(reinterpret_cast<const char*>(tag.data() + at), 4);
    // ID3v2.4 sizes are syncsafe; some writers put plain ones there, which
    // the demuxer then guesses at: only sizes that read the same both ways.
    const std::int64_t frame_size = version == 4
                                        ? syncsafe(tag, at + 4)
                                        : mp3_big_endian(tag, static_cast<std::int64_t>(at + 4), 4);
    if (frame_size < 1 || (version == 4 && frame_size > 0x7f) || tag[at + 8] != 0 ||
        tag[at + 9] != 0 || at + kHeaderSize + static_cast<std::size_t>(frame_size) > tag.size()) {
      return std::nullopt;
    }
    const Mp3Bytes body = tag.subspan(at + kHeaderSize, static_cast<std::size_t>(frame_size));
    at += kHeaderSize + static_cast<std::size_t>(frame_size);
    const int encoding = body[0];
    if (encoding != 0 && encoding != 3) {
      return std::nullopt;
    }
    std::size_t text_at = 1;
    Entry entry;
    if (name == "TXXX") {
      entry.user = true;
      entry.key = *read_text(body, encoding, text_at);
      if (!keeps_user_name(entry.key)) {
        return std::nullopt;
      }
    } else if (std::find(kPlainTextFrames.begin(), kPlainTextFrames.end(), name) !=
               kPlainTextFrames.end()) {
      entry.key = name;
    } else {
      return std::nullopt;
    }
    entry.value = *read_text(body, encoding, text_at);
    // A genre given by its number is read as the genre's name.
    if (name == "TCON" && !entry.value.empty()) {
      const auto first = static_cast<unsigned char>(entry.value[0]);
      if (first == '(' || first == '+' || first == '-' || std::isdigit(first) ||
          std::isspace(first)) {
        return std::nullopt;
      }
    }
    // The demuxer drops an empty text, and keeps the first of two frames of
    // one name.
    const bool repeated = std::any_of(entries.begin(), entries.end(), [&](const Entry& other) {
      return same_name(other.key, entry.key);
    });
    if ((entry.user || !entry.value.empty()) && !repeated) {
      entries.push_back(std::move(entry));
    }
  }
  // Padding only after the frames.
  if (std::any_of(tag.begin() + static_cast<std::ptrdiff_t>(std::min(at, tag.size())), tag.end(),
                  [](std::uint8_t byte) { return byte != 0; })) {
    return std::nullopt;
  }
  return entries;
}

void put_text_frame(std::vector<std::uint8_t>& out, std::string_view name, const Entry& entry) {
  const std::size_t at = out.size();
  out.insert(out.end(), name.begin(), name.end());
  out.resize(out.size() + 6, 0);
  out.push_back(3);  // UTF-8
  if (entry.user) {
    out.insert(out.end(), entry.key.begin(), entry.key.end());
    out.push_back(0);
  }
  out.insert(out.end(), entry.value.begin(), entry.value.end());
  out.push_back(0);
  put_syncsafe(out, at + 4, out.size() - at - kHeaderSize);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> mp3_piece_tag(Mp3Bytes source_tag,
                                                       std::string_view encoder) {
  std::optional<std::vector<Entry>> entries = read_entries(source_tag);
  if (!entries) {
    return std::nullopt;
  }
  // The muxer sets its own encoder: the entry it replaces takes the place
  // of the last one, and the encoder comes last.
  const auto old = std::find_if(entries->begin(), entries->end(),
                                [](const Entry& entry) { return entry.key == "TSSE"; });
  if (old != entries->end()) {
    *old = std::move(entries->back());
    entries->pop_back();
  }
  entries->push_back({"TSSE", std::string(encoder), false});
  std::vector<std::uint8_t> tag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  for (const Entry& entry : *entries) {
    put_text_frame(tag, entry.user ? std::string_view("TXXX") : std::string_view(entry.key), entry);
  }
  tag.resize(tag.size() + kPadding, 0);
  put_syncsafe(tag, 6, tag.size() - kHeaderSize);
  return tag;
}

}  // namespace mediasplit
