#pragma once

// The stream copy of mediasplit-probe as a worker: a source read once, its
// packets written into the pieces whose time range holds them.

#include <string>
#include <variant>
#include <vector>

#include "probe/cut_request.h"

namespace mediasplit::probe {

// Writes every piece of `request` in one read of its source, all streams
// copied: a packet goes to each piece whose range holds its presentation
// time (PCM is cut inside its packets on the planned sample). A piece whose
// first packet of a stream is no keyframe, or that cannot be written, is
// left out with its reason and its file removed. The read ends once every
// piece is over. The outcomes in request order, after a stop those finished
// before it, the others left out as stopped; or why nothing was cut (the
// source cannot be read), with every file of the request removed.
std::variant<std::vector<PieceOutcome>, std::string> write_pieces(const CutRequest& request,
                                                                  const StopAsked& stop_asked);

}  // namespace mediasplit::probe
