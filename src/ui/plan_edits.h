// Edits of a previewed plan, and the time texts of its table: pure functions.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "plan/segment.h"

namespace mediasplit {

// No edit makes a piece shorter than this.
inline constexpr double kShortestEditedPiece = 0.01;

// "mm:ss.mmm" to the nearest millisecond; minutes go past 59 ("75:03.250").
QString clock_text(double seconds);
// Reads "mm:ss.mmm", "h:mm:ss.mmm" or plain seconds ("12.5"); nullopt for
// anything else or a negative time.
std::optional<double> parse_clock_text(const QString& text);

enum class PieceEdge { Start, End };

// The plan with one edge of piece `index` moved to `seconds`, held between
// its neighbours (pieces never overlap), inside [0, duration] and at least
// kShortestEditedPiece from the piece's other edge. A neighbour that touches
// the edge shares it and moves with it (within the same limits). Times are
// kept to the millisecond, as an SRT keeps them.
std::vector<Segment> with_moved_edge(std::vector<Segment> plan, std::size_t index, PieceEdge edge,
                                     double seconds, double duration);

// Piece `index` cut in two at `seconds` (both halves keep its label); the
// plan unchanged when that leaves a half shorter than kShortestEditedPiece.
std::vector<Segment> with_split_piece(std::vector<Segment> plan, std::size_t index, double seconds);

// Piece `index` joined with the next one: from its start to the next one's
// end, the labels joined by a space.
std::vector<Segment> with_merged_next(std::vector<Segment> plan, std::size_t index);

std::vector<Segment> without_piece(std::vector<Segment> plan, std::size_t index);

// The piece whose span holds `seconds` (the later one at a shared edge).
std::optional<std::size_t> piece_at(const std::vector<Segment>& plan, double seconds);

}  // namespace mediasplit

namespace mediasplit {

struct FilePlan;

// The plan's pieces as editable segments (labels and alignment kept).
std::vector<Segment> plan_segments_of(const FilePlan& plan);

// The cue texts an edited plan is saved with: each piece's label, or for an
// unlabelled piece "<medium stem>_partN", so that cutting with the saved
// file names the pieces as the plan did.
std::vector<Segment> with_cue_texts(std::vector<Segment> plan, const QString& media_path);

// `plan` with the pieces of `edited`: unchanged it stays as it is; edited,
// each piece is named by its cue text in the plan's folder, as cutting with
// the saved file would name it.
FilePlan edited_file_plan(const FilePlan& plan, const std::vector<Segment>& edited,
                          const QString& media_path);

// "<medium>.edited.srt" beside the medium.
QString edited_srt_path(const QString& media_path);

}  // namespace mediasplit
