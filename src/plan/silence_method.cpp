// Plans pieces at the silences of a medium's own audio.
#include "plan/silence_method.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFileInfo>

#include "media/media_ops.h"
#include "media/time_values.h"
#include "media/user_error.h"
#include "subtitle/speech_detection.h"
#include "plan/number_reader.h"

namespace mediasplit {

namespace {

const SplitSettings kDefaults;

// One inner silence that a cut falls in: the cut and the silence's length,
// which decides which cut goes first when a short piece must join.
struct Cut {
  double at = 0.0;
  double silence_s = 0.0;
};

// The mean square of a 16-bit sample stream at `db` dBFS.
double energy_at_db(double db) {
  constexpr double kFullScale = 32768.0;
  return kFullScale * kFullScale * std::pow(10.0, db / 10.0);
}

}  // namespace

SilenceRule silence_rule(const SplitSettings& settings) {
  SilenceRule rule;
  rule.min_silence_s = number_or_fail(settings.min_silence_text, kDefaults.min_silence_text);
  rule.silence_db = number_or_fail(settings.silence_db_text, kDefaults.silence_db_text);
  rule.min_piece_s = number_or_fail(settings.min_piece_text, kDefaults.min_piece_text);
  if (!(rule.min_silence_s > 0.0) || !std::isfinite(rule.min_silence_s)) {
    throw UserError(QCoreApplication::translate("Plan", "最短静音时长必须大于 0 秒: %1")
                        .arg(settings.min_silence_text));
  }
  if (!(rule.silence_db < 0.0) || !std::isfinite(rule.silence_db)) {
    throw UserError(QCoreApplication::translate("Plan", "静音阈值必须小于 0 dB: %1")
                        .arg(settings.silence_db_text));
  }
  if (!(rule.min_piece_s >= 0.0) || !std::isfinite(rule.min_piece_s)) {
    throw UserError(QCoreApplication::translate("Plan", "最短片段时长不能为负数: %1")
                        .arg(settings.min_piece_text));
  }
  return rule;
}

std::vector<Segment> _cut_at_silences(const std::vector<std::int64_t>& energies, int frame_ms,
                                      double duration, const SilenceRule& rule) {
  const double threshold = energy_at_db(rule.silence_db);
  const auto n = static_cast<std::int64_t>(energies.size());
  const auto at = [&](std::int64_t frame) {
    return std::min(duration, frame_time(frame, frame_ms));
  };
  const auto quiet = [&](std::int64_t frame) {
    return static_cast<double>(energies[static_cast<std::size_t>(frame)]) < threshold;
  };
  std::int64_t first = 0;
  while (first < n && quiet(first)) {
    ++first;
  }
  std::int64_t last = n;  // one past the last loud frame
  while (last > first && quiet(last - 1)) {
    --last;
  }
  if (first >= last) {
    throw UserError(QCoreApplication::translate("Plan", "没有高于静音阈值的声音，无法按静音分割"));
  }
  std::vector<Cut> cuts;
  for (std::int64_t frame = first; frame < last;) {
    if (!quiet(frame)) {
      ++frame;
      continue;
    }
    std::int64_t end = frame;
    while (end < last && quiet(end)) {
      ++end;
    }
    const double from = at(frame);
    const double to = at(end);
    if (to - from >= rule.min_silence_s - kTimeTolerance) {
      cuts.push_back(Cut{(from + to) / 2.0, to - from});
    }
    frame = end;
  }

  const double start = at(first);
  const double stop = at(last);
  const auto piece_start = [&](std::size_t i) { return i == 0 ? start : cuts[i - 1].at; };
  const auto piece_end = [&](std::size_t i) { return i == cuts.size() ? stop : cuts[i].at; };
  // The shortest piece below the minimum goes first, so that a run of short
  // pieces grows from its smallest member.
  while (!cuts.empty()) {
    std::size_t shortest = 0;
    double shortest_len = piece_end(0) - piece_start(0);
    for (std::size_t i = 1; i <= cuts.size(); ++i) {
      const double len = piece_end(i) - piece_start(i);
      if (len < shortest_len) {
        shortest = i;
        shortest_len = len;
      }
    }
    if (shortest_len >= rule.min_piece_s - kTimeTolerance) {
      break;
    }
    // Cut i - 1 starts the piece, cut i ends it; the shorter silence is the
    // weaker boundary and gives way.
    std::size_t drop = 0;
    if (shortest == 0) {
      drop = 0;
    } else if (shortest == cuts.size()) {
      drop = shortest - 1;
    } else {
      drop = cuts[shortest - 1].silence_s <= cuts[shortest].silence_s ? shortest - 1 : shortest;
    }
    cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(drop));
  }

  std::vector<Segment> plan;
  plan.reserve(cuts.size() + 1);
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    plan.push_back(Segment{round_to_6_decimals(piece_start(i)), round_to_6_decimals(piece_end(i)),
                           std::nullopt});
  }
  return plan;
}

std::vector<Segment> plan_silence_segments(const QString& media_path, const SplitSettings& settings,
                                           const LogSink& log, const ChildControl& control) {
  const SilenceRule rule = silence_rule(settings);
  // The same streamed measurement as the speech analysis of a text: no
  // analysis file exists that an exit could leave behind.
  StreamedSpeechAnalysis streamed(kSilenceFrameMs);
  media_to_wav16k_mono_stream(
      media_path, [&](QByteArrayView bytes) { streamed.feed(bytes); }, control);
  const SpeechAnalysis analysis = streamed.finish();
  std::vector<Segment> plan =
      _cut_at_silences(analysis.energies, kSilenceFrameMs, analysis.duration, rule);
  if (log) {
    log(QCoreApplication::translate("Plan", "[静音分割] %1 共 %2 段")
            .arg(QFileInfo(media_path).fileName(), QString::number(plan.size())));
  }
  return plan;
}

}  // namespace mediasplit
