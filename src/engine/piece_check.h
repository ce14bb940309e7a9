// Whether a written piece keeps the contract of its source, judged by what was read back from it.
#pragma once

#include <map>
#include <optional>

#include <QString>

#include "media/group_cut.h"
#include "media/piece_look.h"
#include "media/sound_contract.h"
#include "plan/split_settings.h"

namespace mediasplit {

struct WorkerPiece;

// How a written piece's own clock tells where it starts in its source.
enum class PieceClock {
  // Decoded and trimmed at its planned start (the PCM and lossless trims,
  // the re-encodes): the decoder dropped everything before it, so it starts
  // there, whatever offset its container adds (MPEG-TS starts at 1.4 s).
  Trimmed,
  // An MP4 or MOV copy whose lead-in the edit list hides: its time 0 is the
  // input's seek.
  FromSeek,
  // Timestamps made non-negative (a lead-in shown), cut from a shared read
  // or a segment pass, or a container that stores none (MP3, ADTS, WAV):
  // nothing in the file tells where it starts; only its length is judged.
  Unknown,
};

// What a written piece was cut to hold, and how its clock reads.
struct PieceExpectation {
  double start = 0.0;  // planned
  double end = 0.0;
  PieceClock clock = PieceClock::Unknown;
  double seek = 0.0;  // FromSeek: the input's "-ss"
  // False: the piece is kept whatever it holds, and only its real times
  // are taken (a copy the user forbade to re-encode, or the last way to cut it).
  bool enforced = true;
};

// What a source's pieces must keep.
struct SourceRule {
  // Video, with its keyframes listed: the first picture within `exact`'s
  // rule of the planned start, the end within one frame, the sound covering
  // the pictures within one audio frame. Otherwise the sound's contract.
  bool video = false;
  ExactMode exact = ExactMode::Auto;
  bool enforced = true;  // false: nothing of this source is ever cut again
  // The source's probed length: a piece that runs to it may end up to
  // kSourceEndSlack early, as the sound ends there.
  std::optional<double> source_end = std::nullopt;
};

// A source's probed length may run past its last sample (an MP3's or AAC's
// priming and padding counted in), so the piece that runs to it ends where
// the sound does, that much before its planned end.
inline constexpr double kSourceEndSlack = 0.1;

// The rule for the pieces of `source`: video by its pictures when its
// keyframes were listed; with --exact never, the pieces of a video
// container are kept as copied.
SourceRule rule_for_source(const QString& source, bool keyframes_listed, ExactMode exact,
                           std::optional<double> source_end = std::nullopt);

// What a copy of `piece` from its own input seek must keep, and how its
// clock reads: in MP4 and MOV, whose edit list hides its lead-in, its time
// 0 is that seek; any other copy shows its lead-in from 0 or stores no
// times, so that only its length tells.
PieceExpectation copy_expectation(const GroupPiece& piece);

// The verdict on one piece, and its real times where its clock tells them.
struct PieceVerdict {
  bool inside = true;
  std::optional<double> real_start;
  std::optional<double> real_end;
  // Outside at its start as every ffmpeg copy of it would be (an MP3 copy
  // whose first frames lack their reservoir bytes, an AAC copy into M4A
  // without the packet its first frame overlaps, Opus in Ogg unsettled):
  // no other ffmpeg copy is tried, it goes to the worker's copy or an encode.
  bool copy_falls_short = false;
};

// How far before its planned start a copy's first picture may show under
// `exact` (the rule that decides re-encodes): max(0.1 s, 10 % of the piece)
// for auto, none for always, any for never.
double allowed_early_start(ExactMode exact, double planned_seconds);

// The verdict on a piece that `look` read back, cut as `expected` says.
// A piece whose codec or frame the look did not tell passes.
PieceVerdict judge_piece(const SourceRule& rule, const PieceExpectation& expected,
                         const PieceLook& look);

// The verdict on a piece the worker wrote: its answer tells its first time
// in the source and its length. `sound`: the source's sound when a look or a
// probe told it (else the widest frame of the table at 8 kHz is allowed).
PieceVerdict judge_worker_piece(const SourceRule& rule, double start, double end,
                                const WorkerPiece& written,
                                const std::optional<SoundStream>& sound);

// The judge a cut is given: each piece read back is judged by the
// expectation registered for its file, and the verdict kept by its target.
// Files without an expectation are kept unjudged.
class ContractJudge final : public PieceJudge {
 public:
  explicit ContractJudge(SourceRule rule = {}) : rule_(rule) {}

  const SourceRule& rule() const { return rule_; }
  // The piece to be written at `file` for `target`, of a source whose rule
  // is `rule` (the judge's own when not given).
  void expect(const QString& file, const QString& target, const PieceExpectation& expected,
              std::optional<SourceRule> rule = std::nullopt);
  // The verdict on `target`'s last piece, taken out with its expectation
  // (nothing when none was read back).
  std::optional<PieceVerdict> take(const QString& target);
  // A verdict reached without a look (a piece the worker wrote).
  void record(const QString& target, const PieceVerdict& verdict);
  // Whether `target`'s last piece was outside as every ffmpeg copy of it
  // would be (see PieceVerdict::copy_falls_short), the verdict kept.
  bool copy_falls_short(const QString& target) const;
  // The source's sound, as a probe of the source or the last look at a
  // piece of it told it.
  const std::optional<SoundStream>& sound() const { return sound_; }
  void set_sound(const SoundStream& sound) { sound_ = sound; }

  bool keeps(const QString& file, const PieceLook& look, double planned_seconds) override;
  void shows_after_end(const QString& file) override;

 private:
  struct Expected {
    QString target;
    PieceExpectation expectation;
    SourceRule rule;
    bool shows_after_end = false;
  };
  SourceRule rule_;
  std::map<QString, Expected> expected_;      // by file
  std::map<QString, PieceVerdict> verdicts_;  // by target
  std::optional<SoundStream> sound_;
};

}  // namespace mediasplit
