// Reading cut requests and writing their answers, with nlohmann::json.
#include "probe/cut_request.h"

#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

namespace mediasplit::probe {

namespace {

bool absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::string target_extension(const std::string& target) {
  const std::size_t dot = target.rfind('.');
  // A slash after the last dot means that the dot belongs to a folder: "/a.b/clip" has no
  // extension, while "/x/Song.MP3" gives "mp3". A name that ends in a dot gives the empty string
  // too.
  if (dot == std::string::npos || target.find('/', dot) != std::string::npos) {
    return {};
  }
  std::string extension = target.substr(dot + 1);
  for (char& c : extension) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension;
}

// A path to probe must start with '/', so a leading '{' can't be mistaken for one. Only the first
// byte is looked at; whether the rest is valid JSON is left to parse_cut_request.
bool is_cut_request(std::string_view line) { return !line.empty() && line.front() == '{'; }

std::variant<CutRequest, std::string> parse_cut_request(std::string_view line) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check turns into a refusal.
  const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return std::string("not a JSON object");
  }
  const auto source = document.find("cut");
  const auto pieces = document.find("pieces");
  if (source == document.end() || !source->is_string()) {
    return std::string("no source");
  }
  if (pieces == document.end() || !pieces->is_array() || pieces->empty()) {
    return std::string("no pieces");
  }
  CutRequest request{source->get<std::string>(), {}};
  if (!absolute(request.source)) {
    return std::string("not an absolute path");
  }
  // One bad piece refuses the whole request, so the caller never gets a partly read list. Pieces
  // are checked one by one, not against each other: overlapping ranges or equal targets pass.
  for (const nlohmann::json& piece : *pieces) {
    if (!piece.is_object()) {
      return std::string("a piece is not an object");
    }
    const auto target = piece.find("target");
    const auto start = piece.find("start");
    const auto end = piece.find("end");
    // Each iterator is compared with end() before it is dereferenced, so the order of these tests
    // matters. Integers count as numbers too, and are converted to double below.
    if (target == piece.end() || !target->is_string() || start == piece.end() ||
        !start->is_number() || end == piece.end() || !end->is_number()) {
      return std::string("a piece needs target, start and end");
    }
    CutPiece cut{target->get<std::string>(), start->get<double>(), end->get<double>()};
    if (!absolute(cut.target)) {
      return std::string("not an absolute path");
    }
    // The finite test comes first because a NaN would make both comparisons false and slip
    // through. A range of 2 to 2 is refused, 0 to 2 is accepted.
    if (!std::isfinite(cut.start) || !std::isfinite(cut.end) || cut.start < 0.0 ||
        cut.end <= cut.start) {
      return std::string("a piece's range is empty or not finite");
    }
    request.pieces.push_back(std::move(cut));
  }
  return request;
}

// Outcomes are told apart by whether `written` is set, and the error text is read only when it
// isn't. Line breaks inside a text are escaped by the dump, so the answer stays a single line.
std::string cut_answer_line(const std::vector<PieceOutcome>& outcomes) {
  nlohmann::json pieces = nlohmann::json::array();
  for (const PieceOutcome& outcome : outcomes) {
    if (outcome.written) {
      nlohmann::json piece{{"first", outcome.written->first},
                           {"duration", outcome.written->duration},
                           {"packets", outcome.written->packets},
                           {"bytes", outcome.written->bytes}};
      // Without a sound value the key is left out rather than written as 0, which would read as
      // sound that covers nothing.
      if (outcome.written->sound) {
        piece["sound"] = *outcome.written->sound;
      }
      pieces.push_back(std::move(piece));
    } else {
      pieces.push_back({{"error", outcome.error}});
    }
  }
  // Bytes that are not UTF-8 (a system message) are replaced, not thrown on.
  return nlohmann::json{{"pieces", pieces}}.dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace mediasplit::probe
