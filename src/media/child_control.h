// How media operations run their children: registry, cancel flag, time limits, helper.
#pragma once

#include <atomic>

namespace mediasplit {

class ChildRegistry;
class DecodeDelays;
class PieceJudge;
class ProbeHelper;

// Time limits for FFmpeg children, in seconds; 0 turns a limit off.
struct ChildLimits {
  int probe_timeout_s = 60;   // a whole duration probe
  int stall_timeout_s = 120;  // a cut or conversion that shows no progress for this long
  // A cut or conversion whose only signs of work are processor time, reads
  // or error output goes on for at most this many stall limits without
  // progress (0: no end): a decode toward a distant start shows progress
  // well within them, a child spinning on a hostile file never would.
  int busy_stall_limits = 5;

  friend bool operator==(const ChildLimits&, const ChildLimits&) = default;
};

// How a media operation runs its children: where they are registered (so
// that an exit can end them), a flag that ends them early, and their limits.
struct ChildControl {
  ChildControl() = default;
  // Most callers only register their children.
  ChildControl(ChildRegistry* registry) : children(registry) {}  // NOLINT: implicit on purpose

  ChildRegistry* children = nullptr;
  // Once set, the running child is ended and the operation fails (a stop of
  // a probe or a conversion). Null: nothing ends the child early.
  const std::atomic<bool>* cancel = nullptr;
  ChildLimits limits;
  // The thread's long-lived mediasplit-probe, which reads written pieces
  // back. Null: each look starts a child of its own.
  ProbeHelper* piece_looks = nullptr;
  // Judges each piece read back before it takes its name (see piece_look.h).
  // Null: a piece that holds content is kept.
  PieceJudge* judge = nullptr;
  // Keeps each source's video decode delay from its first read on (see
  // video_decode_delay()). Null: every cut reads it again.
  DecodeDelays* decode_delays = nullptr;
};

}  // namespace mediasplit
