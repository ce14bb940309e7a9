#pragma once

// The stream copy of an MP3 source into MP3 pieces without libavformat:
// the same frames, bytes and answers as its writer's, at a fraction of the
// cost, for the sources read_mp3_source() wholly understands.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "probe/cut_request.h"

namespace mediasplit::probe {

// Nothing, and nothing written, when the source is not an MP3 file that
// this reads exactly as libavformat does (or not a regular file, or can't
// be opened: libavformat then answers) or a target is not an ".mp3" file.
// Otherwise what write_pieces() answers for `request`, every piece the same
// bytes it would write.
std::optional<std::variant<std::vector<PieceOutcome>, std::string>> write_mp3_pieces(
    const CutRequest& request, const StopAsked& stop_asked);

}  // namespace mediasplit::probe
