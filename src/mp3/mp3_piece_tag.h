#pragma once

// The ID3v2 tag that libavformat's mp3 muxer writes at the head of a piece
// copied from an MP3 file: the source's text frames as its demuxer read
// them, the muxer's own encoder, ID3v2.4 in UTF-8 and its padding.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mp3/mp3_frames.h"

namespace mediasplit {

// The piece's tag from the source's ID3v2 tag (`source_tag`, header
// included; empty for a source without one) and the encoder the muxer names
// itself with. Nothing when the source's tag holds anything whose rewriting
// this does not follow exactly (a picture, a comment, a user text that the
// metadata conversions would rename, UTF-16 text, a frame with flags...).
std::optional<std::vector<std::uint8_t>> mp3_piece_tag(Mp3Bytes source_tag,
                                                       std::string_view encoder);

}  // namespace mediasplit
