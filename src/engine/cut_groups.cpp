// Measures command lines as Windows quotes them and groups pieces within a child's limits.
#include "engine/cut_groups.h"

#include <algorithm>

namespace mediasplit {

namespace {

// One argument as the Windows C runtime reads it back (and as QProcess
// writes it): quoted when it is empty or holds a blank or a quote; inside
// quotes a quote is escaped and the backslashes before it, or before the
// closing quote, are doubled.
qsizetype quoted_chars(const QString& argument) {
  const bool needs_quotes = argument.isEmpty() || argument.contains(QLatin1Char(' ')) ||
                            argument.contains(QLatin1Char('\t')) ||
                            argument.contains(QLatin1Char('"'));
  if (!needs_quotes) {
    return argument.size();
  }
  qsizetype chars = argument.size() + 2;
  qsizetype backslashes = 0;
  for (const QChar c : argument) {
    if (c == QLatin1Char('\\')) {
      ++backslashes;
      continue;
    }
    if (c == QLatin1Char('"')) {
      chars += backslashes + 1;
    }
    backslashes = 0;
  }
  return chars + backslashes;
}

}  // namespace

qsizetype command_line_chars(const QStringList& arguments) {
  qsizetype chars = arguments.isEmpty() ? 0 : arguments.size() - 1;
  for (const QString& argument : arguments) {
    chars += quoted_chars(argument);
  }
  return chars;
}

CutGroup next_cut_group(std::span<const GroupCandidate> pieces, std::size_t first,
                        const GroupLimits& limits, const GroupCommand& command) {
  if (pieces[first].cut_alone) {
    return {first, 1, true};
  }
  CutGroup group{first, 1, false};
  double span_start = pieces[first].start;
  double span_end = pieces[first].end;
  const std::size_t max_pieces = std::max<std::size_t>(1, limits.max_pieces);
  for (std::size_t index = first + 1; index < pieces.size() && group.count < max_pieces; ++index) {
    const GroupCandidate& piece = pieces[index];
    const double start = std::min(span_start, piece.start);
    const double end = std::max(span_end, piece.end);
    if (piece.cut_alone || end - start > limits.max_seconds) {
      break;
    }
    span_start = start;
    span_end = end;
    ++group.count;
  }
  // A longer run never has a shorter command line: the longest that fits is
  // found by halving, as building a line for every length would take long
  // for thousands of pieces.
  const auto fits = [&](std::size_t count) {
    return command_line_chars(command(first, count)) <= limits.max_command_chars;
  };
  if (group.count > 1 && !fits(group.count)) {
    std::size_t fitting = 1;
    std::size_t too_long = group.count;
    while (too_long - fitting > 1) {
      const std::size_t middle = fitting + (too_long - fitting) / 2;
      (fits(middle) ? fitting : too_long) = middle;
    }
    group.count = fitting;
  }
  return group;
}

std::vector<CutGroup> plan_cut_groups(std::span<const GroupCandidate> pieces,
                                      const GroupLimits& limits, const GroupCommand& command) {
  std::vector<CutGroup> groups;
  for (std::size_t first = 0; first < pieces.size(); first += groups.back().count) {
    groups.push_back(next_cut_group(pieces, first, limits, command));
  }
  return groups;
}

}  // namespace mediasplit
