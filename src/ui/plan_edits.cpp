// Edits of a previewed plan, and the time texts of its table.
#include "ui/plan_edits.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

namespace mediasplit {

namespace {

// 1.23456 becomes 1234.56, is rounded to 1235 and gives 1.235.
double to_millisecond(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

}  // namespace

QString clock_text(double seconds) {
  // Rounded once as a whole and only then split, so that a carry reaches the minutes: 59.9996
  // becomes 60000 ms and shows as "01:00.000", not as 60 seconds. Negative times show as zero.
  const auto ms = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000.0));
  return QStringLiteral("%1:%2.%3")
      .arg(ms / 60000, 2, 10, QLatin1Char('0'))
      .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<double> parse_clock_text(const QString& text) {
  // Hours can only stand before minutes: "1:02:03.5" fills all three groups and gives 3723.5,
  // while "12.5" fills the last one alone.
  static const QRegularExpression pattern(
      QStringLiteral(R"(^\s*(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?)\s*$)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  const double hours = match.captured(1).isEmpty() ? 0.0 : match.captured(1).toDouble();
  const double minutes = match.captured(2).isEmpty() ? 0.0 : match.captured(2).toDouble();
  const double seconds = match.captured(3).toDouble();
  // Seconds stop at 60 only when minutes are written: "1:75" is refused, while a plain "75" is 75
  // seconds. Minutes have no such limit, even after hours.
  if (!match.captured(2).isEmpty() && seconds >= 60.0) {
    return std::nullopt;
  }
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

std::vector<Segment> with_moved_edge(std::vector<Segment> plan, std::size_t index, PieceEdge edge,
                                     double seconds, double duration) {
  if (index >= plan.size()) {
    return plan;
  }
  Segment& piece = plan[index];
  // A neighbour that touches the edge shares it: the cut between them moves.
  Segment* neighbour = nullptr;
  double low = 0.0;
  double high = duration;
  if (edge == PieceEdge::Start) {
    if (index > 0) {
      neighbour = &plan[index - 1];
      // A touching neighbour can shrink to the shortest piece; one across a gap stops the edge at
      // its own end. For pieces 0 to 2 and 2 to 5, the second start may go down to 0.01; had the
      // first ended at 1.5, only to 1.5.
      low =
          neighbour->end == piece.start ? neighbour->start + kShortestEditedPiece : neighbour->end;
      if (neighbour->end != piece.start) {
        // Across a gap the neighbour only sets the limit and must not be moved below.
        neighbour = nullptr;
      }
    }
    high = piece.end - kShortestEditedPiece;
  } else {
    low = piece.start + kShortestEditedPiece;
    if (index + 1 < plan.size()) {
      neighbour = &plan[index + 1];
      high =
          neighbour->start == piece.end ? neighbour->end - kShortestEditedPiece : neighbour->start;
      if (neighbour->start != piece.end) {
        neighbour = nullptr;
      }
    }
  }
  // No room is left, as for a piece from 0 to 0.005, whose start would have to lie at or below
  // -0.005. std::clamp also requires low <= high.
  if (low > high) {
    return plan;
  }
  // Rounded first and clamped second, so that rounding can't push the edge past a limit.
  const double at = std::clamp(to_millisecond(seconds), low, high);
  // A hand-set edge says nothing about the silence the aligner found there.
  if (edge == PieceEdge::Start) {
    piece.start = at;
    if (neighbour) {
      neighbour->end = at;
      // The silence is stored with the piece before the cut: a moved start resets the neighbour's
      // value, a moved end the piece's own.
      neighbour->boundary_silence_ms.reset();
    }
  } else {
    piece.end = at;
    piece.boundary_silence_ms.reset();
    if (neighbour) {
      neighbour->start = at;
    }
  }
  return plan;
}

std::vector<Segment> with_split_piece(std::vector<Segment> plan, std::size_t index,
                                      double seconds) {
  if (index >= plan.size()) {
    return plan;
  }
  const double at = to_millisecond(seconds);
  const Segment piece = plan[index];
  // The rounded time is tested, since it is the one stored: 1.0 to 3.0 cut at 2.0004 gives 1.0 to
  // 2.0 and 2.0 to 3.0.
  if (at - piece.start < kShortestEditedPiece || piece.end - at < kShortestEditedPiece) {
    return plan;
  }
  Segment first = piece;
  first.end = at;
  // The first half ends at a new cut, so the old silence doesn't apply; the second half keeps it
  // along with the old end.
  first.boundary_silence_ms.reset();
  Segment second = piece;
  second.start = at;
  plan[index] = first;
  plan.insert(plan.begin() + static_cast<std::ptrdiff_t>(index) + 1, second);
  return plan;
}

std::vector<Segment> with_merged_next(std::vector<Segment> plan, std::size_t index) {
  // The last piece has no next one, and an index past the end is caught by the same test.
  if (index + 1 >= plan.size()) {
    return plan;
  }
  Segment& first = plan[index];
  const Segment& next = plan[index + 1];
  // The larger end wins, in case the next piece ends inside this one.
  first.end = std::max(first.end, next.end);
  // Trimming removes the space left over when one label is missing: "a" and none give "a". With
  // neither label set, the result stays unlabelled.
  if (first.label || next.label) {
    const QString joined =
        (first.label.value_or(QString()) + QLatin1Char(' ') + next.label.value_or(QString()))
            .trimmed();
    first.label = joined;
  }
  // Has to come before erase(), which removes the element that `next` refers to.
  first.boundary_silence_ms = next.boundary_silence_ms;
  plan.erase(plan.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  return plan;
}

std::vector<Segment> without_piece(std::vector<Segment> plan, std::size_t index) {
  if (index < plan.size()) {
    plan.erase(plan.begin() + static_cast<std::ptrdiff_t>(index));
  }
  return plan;
}

std::optional<std::size_t> piece_at(const std::vector<Segment>& plan, double seconds) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Both ends count, and the search goes on after a hit: with 0 to 2 and 2 to 5, the time 2.0
    // first finds piece 0 and then piece 1, which is returned.
    if (plan[i].start <= seconds && seconds <= plan[i].end) {
      found = i;
    }
  }
  return found;
}

}  // namespace mediasplit

#include <QDir>
#include <QFileInfo>

#include "plan/file_plan.h"
#include "plan/naming.h"

namespace mediasplit {

// edited_file_plan() compares against this to tell whether anything was edited, so the order and
// the copied fields matter.
std::vector<Segment> plan_segments_of(const FilePlan& plan) {
  std::vector<Segment> segments;
  segments.reserve(plan.pieces.size());
  for (const PlannedPiece& piece : plan.pieces) {
    segments.push_back(Segment{piece.start, piece.end, piece.label, piece.boundary_silence_ms});
  }
  return segments;
}

std::vector<Segment> with_cue_texts(std::vector<Segment> plan, const QString& media_path) {
  const QString stem = split_path_extension(QFileInfo(media_path).fileName()).first;
  int index = 0;
  for (Segment& piece : plan) {
    // Counts labelled pieces too, so the number is the position in the plan: with only the second
    // of three labelled, the others become _part1 and _part3.
    ++index;
    if (!piece.label || piece.label->trimmed().isEmpty()) {
      piece.label = QStringLiteral("%1_part%2").arg(stem).arg(index);
    }
  }
  return plan;
}

FilePlan edited_file_plan(const FilePlan& plan, const std::vector<Segment>& edited,
                          const QString& media_path) {
  // An unedited plan is returned whole and so keeps the targets it already has.
  if (edited == plan_segments_of(plan)) {
    return plan;
  }
  FilePlan result{plan.output_dir, plan.duration, {}, {}};
  // mid(1) drops the first character, the dot: ".MP3" becomes "mp3".
  const QString ext =
      split_path_extension(QFileInfo(media_path).fileName()).second.mid(1).toLower();
  const QDir folder(plan.output_dir);
  // Shared by all pieces, so that equal labels, such as those of two halves after a split, still
  // get different targets.
  TargetReservations targets;
  for (const Segment& piece : with_cue_texts(edited, media_path)) {
    PlannedPiece planned;
    planned.start = piece.start;
    planned.end = piece.end;
    planned.label = piece.label;
    planned.boundary_silence_ms = piece.boundary_silence_ms;
    // The label can be dereferenced because with_cue_texts() has given every piece one.
    planned.target = targets.reserve_unique(folder.filePath(label_file_name(*piece.label, ext)));
    result.pieces.push_back(planned);
  }
  return result;
}

QString edited_srt_path(const QString& media_path) {
  // Only the file name is split, so a dot in a folder's name doesn't matter: "clip.mp3" gives
  // "clip.edited.srt" in the same folder.
  const QFileInfo info(media_path);
  return info.dir().filePath(split_path_extension(info.fileName()).first +
                             QStringLiteral(".edited.srt"));
}

}  // namespace mediasplit
