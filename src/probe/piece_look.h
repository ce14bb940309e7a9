#pragma once

// How much a written piece really holds, read back from the file: the
// answer line of "mediasplit-probe --look".

#include <string>

namespace mediasplit::probe {

// One JSON line for the piece at `path` (absolute), ended by '\n':
//   {"sound":"9.987000","frames":1}   the seconds of its best audio stream's packets,
//                                     once a frame of it decoded (else 0, frames 0)
//   {"sound":"N/A","frames":1}        no audio stream: one decodable video frame looked for
//   {"error":"Invalid data found when processing input"}
std::string piece_look_line(const std::string& path);

}  // namespace mediasplit::probe
