// Judges written pieces against the contract of their source: sound windows, video rules, coverage.
#include "engine/piece_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/cut_worker.h"
#include "media/exact_sound_cut.h"
#include "media/mp3_copy.h"
#include "media/path_names.h"
#include "media/time_values.h"

namespace mediasplit {

namespace {

// The look writes six decimals and the plan's times are rounded to the
// microsecond on the command line: every window is this much wider, so
// that rounding never sends a piece to be cut again.
constexpr double kRounding = 1e-5;

// Where the worker's answer does not tell the codec: one sample and one
// frame at the lowest rate of the table (8 kHz) and its longest frame
// (Vorbis, 2048 samples), so that only what no codec explains is outside.
constexpr double kWidestSample = 1.0 / 8000;
constexpr double kWidestFrame = 2048.0 / 8000;
// The longest picture of a video whose frame the worker does not tell.
constexpr double kWidestPicture = 0.1;

TimeWindow widened(TimeWindow window) {
  return {window.early + kRounding, window.late + kRounding};
}

bool within(const TimeWindow& window, double planned, double real) {
  return real >= planned - window.early && real <= planned + window.late;
}

// The verdict on a piece of `length` seconds: where it starts when its clock
// tells it, else whether any start within the window could give that length.
PieceVerdict judged(const PieceWindows& windows, const PieceExpectation& expected,
                    std::optional<double> real_start, double length) {
  const TimeWindow start = widened(windows.start);
  const TimeWindow end = widened(windows.end);
  if (real_start) {
    const double real_end = *real_start + length;
    return {within(start, expected.start, *real_start) && within(end, expected.end, real_end),
            real_start, real_end};
  }
  const double planned = expected.end - expected.start;
  const bool fits =
      length >= planned - start.late - end.early && length <= planned + start.early + end.late;
  return {fits, std::nullopt, std::nullopt};
}

std::optional<double> start_of(const PieceExpectation& expected, std::optional<double> first) {
  switch (expected.clock) {
    case PieceClock::Trimmed:
      return expected.start;
    case PieceClock::FromSeek:
      return first ? std::optional<double>(expected.seek + *first) : std::nullopt;
    case PieceClock::Unknown:
      break;
  }
  return std::nullopt;
}

PieceWindows picture_windows(ExactMode exact, double planned_seconds, double frame) {
  return {{allowed_early_start(exact, planned_seconds), frame}, {frame, frame}};
}

// `windows` for a piece planned to end at `planned_end` of a source of `rule`.
PieceWindows to_source_end(PieceWindows windows, const SourceRule& rule, double planned_end) {
  constexpr double kSame = 1e-6;
  if (rule.source_end && planned_end >= *rule.source_end - kSame) {
    windows.end.early += kSourceEndSlack;
  }
  return windows;
}

// An MP3 copy whose first frames lack the bytes of the bit reservoir that
// they borrow from frames before the piece decodes to silence or worse
// there, whatever its length tells: the delay of its header can't reach back
// far enough to take those frames.
bool starts_unfed(const QString& file, const PieceLook& look) {
  return look.codec == QLatin1String("mp3") && read_unfed_mp3_samples(file).value_or(0) > 0;
}

bool has_edit_lists(const QString& file) {
  static const QStringList extensions{QStringLiteral(".mp4"), QStringLiteral(".m4a"),
                                      QStringLiteral(".m4v"), QStringLiteral(".mov")};
  return extensions.contains(path_extension(file).toString(), Qt::CaseInsensitive);
}

// An AAC copy into MP4 or M4A that ffmpeg wrote from inside its source
// starts on the packet that holds its start, without the one before it that
// its first frame overlaps: that frame fades in. The worker keeps that packet
// behind the edit list.
bool starts_unprimed(const QString& file, const PieceLook& look, const PieceExpectation& expected,
                     const SourceRule& rule) {
  return !rule.video && expected.clock != PieceClock::Trimmed && expected.start > kRounding &&
         look.codec == QLatin1String("aac") && has_edit_lists(file);
}

// An Opus decoder settles only after about 80 ms of packets; a copy into Ogg
// begins on the packet that holds its start (the one before it where the
// start is within its first frame), so that a piece from inside its source
// plays its first 20-40 ms far louder or quieter than the source. Only a
// piece that starts on the source's own first packets has the priming the
// encoder wrote.
bool starts_unsettled(const QString& file, const PieceLook& look, const PieceExpectation& expected,
                      const SourceRule& rule) {
  if (rule.video || expected.clock == PieceClock::Trimmed || look.codec != QLatin1String("opus") ||
      !seeks_by_page(file) || look.sample_rate <= 0) {
    return false;
  }
  const double frame = frame_samples_of(look.codec).value_or(0) / double(look.sample_rate);
  return expected.start > frame + kRounding;
}

}  // namespace

SourceRule rule_for_source(const QString& source, bool keyframes_listed, ExactMode exact,
                           std::optional<double> source_end) {
  return {keyframes_listed, exact, exact != ExactMode::Never || is_audio_container(source),
          source_end};
}

PieceExpectation copy_expectation(const GroupPiece& piece) {
  PieceExpectation expected{piece.start, piece.end};
  if (piece.lead_in == LeadIn::Hidden) {
    expected.clock = PieceClock::FromSeek;
    // The seek as the command line carries it.
    expected.seek = format_ffmpeg_time(piece.seek.value_or(piece.start)).toDouble();
  }
  return expected;
}

double allowed_early_start(ExactMode exact, double planned_seconds) {
  switch (exact) {
    case ExactMode::Auto:
      return std::max(0.1, 0.1 * planned_seconds);
    case ExactMode::Always:
      return 0.0;
    case ExactMode::Never:
      break;
  }
  return std::numeric_limits<double>::infinity();
}

PieceVerdict judge_piece(const SourceRule& rule, const PieceExpectation& expected,
                         const PieceLook& look) {
  const double planned = expected.end - expected.start;
  if (look.video_length && look.video_frame && *look.video_frame > 0.0) {
    PieceVerdict verdict = judged(
        to_source_end(picture_windows(rule.exact, planned, *look.video_frame), rule, expected.end),
        expected, start_of(expected, look.video_first), *look.video_length);
    // The sound covers the pictures within one of its frames.
    const std::optional<int> samples = frame_samples_of(look.codec);
    if (look.sound_seconds && samples && look.sample_rate > 0) {
      const double frame = (*samples + 1.0) / look.sample_rate + kRounding;
      verdict.inside =
          verdict.inside && std::abs(*look.sound_seconds - *look.video_length) <= frame;
    }
    return verdict;
  }
  const std::optional<PieceWindows> windows = contract_for({look.codec, look.sample_rate});
  const std::optional<double> length =
      look.length_seconds ? look.length_seconds : look.sound_seconds;
  if (!windows || !length || !look.sound_seconds) {
    return {};  // no codec the contract knows, or pictures without a frame
  }
  return judged(to_source_end(*windows, rule, expected.end), expected,
                start_of(expected, look.first_seconds), *length);
}

PieceVerdict judge_worker_piece(const SourceRule& rule, double start, double end,
                                const WorkerPiece& written,
                                const std::optional<SoundStream>& sound) {
  const PieceExpectation expected{start, end, PieceClock::Unknown};
  if (rule.video) {
    return judged(
        to_source_end(picture_windows(rule.exact, end - start, kWidestPicture), rule, end),
        expected, written.first, written.duration);
  }
  std::optional<PieceWindows> windows = sound ? contract_for(*sound) : std::nullopt;
  if (!windows) {
    windows = PieceWindows{{kWidestFrame + kWidestSample, kWidestSample},
                           {kWidestFrame + kWidestSample, kWidestFrame + kWidestSample}};
  }
  return judged(to_source_end(*windows, rule, end), expected, written.first, written.duration);
}

void ContractJudge::expect(const QString& file, const QString& target,
                           const PieceExpectation& expected, std::optional<SourceRule> rule) {
  expected_[file] = {target, expected, rule.value_or(rule_)};
  verdicts_.erase(target);
}

std::optional<PieceVerdict> ContractJudge::take(const QString& target) {
  std::erase_if(expected_, [&](const auto& entry) { return entry.second.target == target; });
  const auto found = verdicts_.find(target);
  if (found == verdicts_.end()) {
    return std::nullopt;
  }
  const PieceVerdict verdict = found->second;
  verdicts_.erase(found);
  return verdict;
}

void ContractJudge::record(const QString& target, const PieceVerdict& verdict) {
  verdicts_[target] = verdict;
}

bool ContractJudge::copy_falls_short(const QString& target) const {
  const auto found = verdicts_.find(target);
  return found != verdicts_.end() && found->second.copy_falls_short;
}

void ContractJudge::shows_after_end(const QString& file) {
  const auto found = expected_.find(file);
  if (found != expected_.end()) {
    found->second.shows_after_end = true;
  }
}

bool ContractJudge::keeps(const QString& file, const PieceLook& look, double planned_seconds) {
  (void)planned_seconds;  // the expectation has the planned times
  if (!look.codec.isEmpty() && look.sample_rate > 0) {
    sound_ = SoundStream{look.codec, look.sample_rate};
  }
  const auto found = expected_.find(file);
  if (found == expected_.end()) {
    return true;
  }
  const Expected& expected = found->second;
  PieceVerdict verdict = judge_piece(expected.rule, expected.expectation, look);
  verdict.inside = verdict.inside && !expected.shows_after_end;
  if (verdict.inside) {
    verdict.copy_falls_short = starts_unfed(file, look) ||
                               starts_unprimed(file, look, expected.expectation, expected.rule) ||
                               starts_unsettled(file, look, expected.expectation, expected.rule);
    verdict.inside = !verdict.copy_falls_short;
  }
  verdicts_[expected.target] = verdict;
  return verdict.inside || !expected.expectation.enforced || !expected.rule.enforced;
}

}  // namespace mediasplit
