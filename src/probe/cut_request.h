#pragma once

// The cut requests and answers of mediasplit-probe as a worker: one JSON
// object per line. Plain C++ (no FFmpeg, no Qt), testable on its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mediasplit::probe {

// Keyframe times come as "%f" text: a time within half its last digit of a
// piece's bound counts as on it (both writers bound their ranges so).
inline constexpr double kBoundSlack = 5e-7;

// The extension of a target's file name, in lower case; empty for none.
std::string target_extension(const std::string& target);

// One piece to write: packets whose presentation time (seconds counted from
// the source's start, as "-ss" counts) lies in [start, end) go to `target`.
struct CutPiece {
  std::string target;
  double start = 0.0;
  double end = 0.0;
};

//   {"cut":"/abs/source.mp3","pieces":[{"target":"/abs/.a.tmp.mp3","start":0,"end":2}]}
struct CutRequest {
  std::string source;
  std::vector<CutPiece> pieces;
};

// Whether a line is a cut request (a JSON object) rather than a path to probe.
bool is_cut_request(std::string_view line);

// The request of one line, or why it is refused. Paths must be absolute,
// so that none can be read as a protocol; ranges finite, non-negative and
// not empty.
std::variant<CutRequest, std::string> parse_cut_request(std::string_view line);

// What was written for one piece: its first presentation time in the
// source, its length, its packets and its bytes on disk, and the seconds of
// its range that its sound's packets cover (none without sound); or why it
// was not.
struct PieceWritten {
  double first = 0.0;
  double duration = 0.0;
  std::int64_t packets = 0;
  std::int64_t bytes = 0;
  std::optional<double> sound;
};
struct PieceOutcome {
  std::optional<PieceWritten> written;
  std::string error;  // set when nothing was written
};

// The answer to a request, one outcome per piece in request order. Ends in '\n'.
//   {"pieces":[{"first":0.0,"duration":2.0,"packets":77,"bytes":32044,"sound":2.0},
//              {"error":"..."}]}
// After a stop, the pieces not yet finished have the error "stopped".
std::string cut_answer_line(const std::vector<PieceOutcome>& outcomes);

// Asked between packets; true ends the cut at once.
using StopAsked = std::function<bool()>;

// The line a worker writes now and then while it cuts, to show it moves.
inline constexpr std::string_view kAliveLine = "{\"alive\":true}\n";

// The error of a piece that a stop left unfinished.
inline constexpr std::string_view kStoppedError = "stopped";

// The line that stops a cut between two packets.
inline constexpr std::string_view kStopLine = "stop";

}  // namespace mediasplit::probe
