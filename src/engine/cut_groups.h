// Which planned pieces one ffmpeg child cuts together, within count, span and command length.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <QStringList>

namespace mediasplit {

// Windows allows a command line of 32,767 characters; every OS takes that much.
inline constexpr qsizetype kMaxCommandLineChars = 32767;

// The length of `arguments` as one Windows command line: separated by
// spaces, quoted where they hold blanks or quotes, with the backslashes and
// quotes that the quoting escapes. The strictest limit any OS sets is on it.
qsizetype command_line_chars(const QStringList& arguments);

// One planned piece as the grouping sees it.
struct GroupCandidate {
  double start = 0.0;
  double end = 0.0;
  bool cut_alone = false;  // cut by itself, never with others
};

// How much one group child may take on.
struct GroupLimits {
  std::size_t max_pieces = 100;
  // The span of the source a group reads, from its first start to its last end.
  double max_seconds = 600.0;
  qsizetype max_command_chars = kMaxCommandLineChars;
};

// An audio-only source is read once for up to 100 pieces: on 2 cores such a
// group of MP3 pieces takes about 0.3 s, so a stop, which lets the group
// finish, takes effect within a second. More outputs would also push their
// statistics past the part of ffmpeg's error output that is kept.
inline constexpr GroupLimits kSharedInputLimits{100, 600.0, kMaxCommandLineChars};

// The whole command line of a child that cuts `count` pieces from `first` on.
using GroupCommand = std::function<QStringList(std::size_t first, std::size_t count)>;

// A run of pieces, in plan order, that one child cuts; `alone` for a piece
// marked cut_alone (it goes through the single-piece cut).
struct CutGroup {
  std::size_t first = 0;
  std::size_t count = 0;
  bool alone = false;
};

// The group that starts at `first` (< pieces.size()): as many following
// pieces as the limits allow, at least one.
CutGroup next_cut_group(std::span<const GroupCandidate> pieces, std::size_t first,
                        const GroupLimits& limits, const GroupCommand& command);

// Every group in order: each piece lands in exactly one.
std::vector<CutGroup> plan_cut_groups(std::span<const GroupCandidate> pieces,
                                      const GroupLimits& limits, const GroupCommand& command);

}  // namespace mediasplit
