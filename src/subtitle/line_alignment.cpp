// Shares text lines out to speech spans by weight and snaps their ends to quiet frames.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include <QChar>
#include <QCoreApplication>

#include "media/time_values.h"
#include "media/user_error.h"
#include "subtitle/cue_readers.h"
#include "subtitle/line_alignment_p.h"

namespace mediasplit {

namespace {

// Round half to even (the default floating-point rounding mode).
std::int64_t round_even(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// Rounds up, so a piece of this many frames is never shorter than min_sub_ms: 260 ms at 30 ms per
// frame gives 8.67, hence 9 frames or 270 ms. The division is done in double because an integer
// one would truncate to 8 before ceil saw it.
int min_sub_frames_for(int min_sub_ms, int frame_ms) {
  return std::max(1, static_cast<int>(std::ceil(min_sub_ms / static_cast<double>(frame_ms))));
}

// Span indices ordered by fraction, ties kept in index order.
std::vector<std::size_t> order_by_fraction(const std::vector<double>& frac, bool descending) {
  std::vector<std::size_t> order(frac.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return descending ? frac[a] > frac[b] : frac[a] < frac[b];
  });
  return order;
}

}  // namespace

int _line_weight(const QString& ln) {
  int count = 0;
  // Walking UCS-4 code points makes a character outside the BMP count once, although QString
  // stores it as two UTF-16 units.
  for (const char32_t code_point : ln.toUcs4()) {
    // QChar::isSpace is Unicode White_Space: U+00A0 and U+3000 included.
    if (!QChar::isSpace(code_point)) {
      ++count;
    }
  }
  // A blank line still weighs 1, which keeps the weight total that _split_segment_into_k divides
  // by above zero.
  return std::max(1, count);
}

// Largest-remainder sharing: each span gets the floor of its exact share, and the lines still
// missing go to the largest fractions. Five lines over spans of 2 s, 1 s and 1 s give shares 2.5,
// 1.25 and 1.25, floors 2, 1 and 1, and the fifth line goes to the first span: 3, 1, 1.
std::vector<int> _allocate_counts_by_duration(const std::vector<SpeechSpan>& segs, int n_lines) {
  const std::size_t m = segs.size();
  if (m == 0) {
    return {};
  }
  std::vector<double> durs;
  durs.reserve(m);
  double total = 0.0;
  for (const SpeechSpan& span : segs) {
    // The 0.01 s floor keeps the total positive, so the division below is defined even when spans
    // are empty or reversed.
    durs.push_back(std::max(0.01, span.end - span.start));
    total += durs.back();
  }
  std::vector<int> base(m);
  std::vector<double> frac(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double raw = n_lines * (durs[i] / total);
    const double flo = std::floor(raw);
    frac[i] = raw - flo;
    // Raising a zero floor to 1 can push the sum above n_lines, which is the case the negative
    // branch below handles. Four lines over 6 s, 1 s and 1 s start as 3, 1, 1, and the first span,
    // with fraction 0, gives one back.
    base[i] = std::max(1, static_cast<int>(flo));
  }
  const auto sum = [&] { return std::accumulate(base.begin(), base.end(), 0); };
  const int diff = n_lines - sum();
  if (diff > 0) {
    const std::vector<std::size_t> order = order_by_fraction(frac, true);
    for (std::size_t j = 0; j < std::min<std::size_t>(diff, m); ++j) {
      ++base[order[j]];
    }
  } else if (diff < 0) {
    // Spans with the smallest fractions give up a line first, one each at
    // most, and never their last one.
    int need = -diff;
    for (const std::size_t i : order_by_fraction(frac, false)) {
      if (need == 0) {
        break;
      }
      if (base[i] > 1) {
        --base[i];
        --need;
      }
    }
  }
  // One pass takes at most one line from each span, so a surplus can remain; the last span absorbs
  // it but keeps at least 1. With fewer lines than spans the counts still add up to too many: 2
  // lines over 3 spans stay 1, 1, 1, and _allocate_lines_by_counts has to cope with that.
  const int left = n_lines - sum();
  if (left != 0) {
    base.back() = std::max(1, base.back() + left);
  }
  return base;
}

std::vector<QStringList> _allocate_lines_by_counts(const QStringList& lines,
                                                   const std::vector<int>& counts) {
  std::vector<QStringList> groups;
  groups.reserve(counts.size());
  qsizetype next = 0;
  for (const int count : counts) {
    // Counts may ask for more lines than remain. The clamp then yields short or empty groups, yet
    // there is still one group per count, so group i keeps belonging to span i.
    const qsizetype take = std::clamp<qsizetype>(count, 0, lines.size() - next);
    groups.push_back(lines.mid(next, take));
    next += take;
  }
  if (!groups.empty() && next < lines.size()) {
    groups.back() += lines.mid(next);
  }
  return groups;
}

std::int64_t _snap_boundary_frame(std::int64_t seg_start_f, std::int64_t seg_end_f,
                                  std::int64_t target_f, const std::vector<std::int64_t>& energies,
                                  int window) {
  // Frame numbers here index energies directly, so they must use the frame length of the analysis.
  // For a span of 100 to 200, target 103 and window 8, the search runs from 101 to 111; with fewer
  // than two candidate frames the target stands.
  const std::int64_t lo = std::max(seg_start_f + 1, target_f - window);
  const std::int64_t hi = std::min(seg_end_f - 1, target_f + window);
  if (lo >= hi || energies.empty()) {
    return target_f;
  }
  const auto n = static_cast<std::int64_t>(energies.size());
  // A target past the data has no energy of its own: any frame beats it.
  std::int64_t min_en = target_f >= 0 && target_f < n ? energies[target_f] : std::int64_t{1} << 60;
  std::int64_t min_i = target_f;
  // The range is also cut to the data, since a span may reach past either end of energies. The
  // strict comparison below leaves the target in place on a tie and otherwise keeps the earliest
  // minimum.
  for (std::int64_t f = std::max<std::int64_t>(lo, 0); f <= std::min(hi, n - 1); ++f) {
    if (energies[f] < min_en) {
      min_en = energies[f];
      min_i = f;
    }
  }
  return min_i;
}

std::vector<SubtitleItem> _split_segment_into_k(double st, double et, const QStringList& lines,
                                                const std::vector<std::int64_t>& energies,
                                                int frame_ms, int min_sub_ms,
                                                int snap_window_frames) {
  const auto k = static_cast<std::size_t>(lines.size());
  if (k == 0) {
    return {};
  }
  if (k == 1) {
    // A lone line takes the span's own times, without a detour through frame numbers.
    return {SubtitleItem{st, et, lines.front()}};
  }
  std::vector<int> weights;
  weights.reserve(k);
  for (const QString& line : lines) {
    weights.push_back(_line_weight(line));
  }
  const int tot = std::accumulate(weights.begin(), weights.end(), 0);
  const int min_sub_frames = min_sub_frames_for(min_sub_ms, frame_ms);

  // Span times are whole frames converted to seconds, so rounding recovers the frame number even
  // if the floating-point product lands just below it.
  const std::int64_t seg_start_f = round_even(st * 1000.0 / frame_ms);
  const std::int64_t seg_end_f = std::max(round_even(et * 1000.0 / frame_ms), seg_start_f + 1);
  const std::int64_t span_frames = seg_end_f - seg_start_f;

  std::vector<std::int64_t> bounds(k + 1);
  bounds[0] = seg_start_f;
  int acc = 0;
  for (std::size_t i = 1; i < k; ++i) {
    acc += weights[i - 1];
    // The target is the share of weight before this line: weights 2, 1, 1 over 40 frames put the
    // inner boundaries at 20 and 30.
    const double target = span_frames * (acc / static_cast<double>(tot));
    // Every boundary snaps from its own target; neighbours may meet or cross.
    bounds[i] = _snap_boundary_frame(seg_start_f, seg_end_f, seg_start_f + round_even(target),
                                     energies, snap_window_frames);
  }
  bounds[k] = seg_end_f;

  // Give every piece its minimum length, pushing forward; if that overruns
  // the span, pull back from its end.
  for (std::size_t i = 1; i <= k; ++i) {
    // This also repairs boundaries that crossed while snapping, since their difference is negative
    // and thus below the minimum.
    if (bounds[i] - bounds[i - 1] < min_sub_frames) {
      bounds[i] = bounds[i - 1] + min_sub_frames;
    }
  }
  // Example with a minimum of 9 in a span of 0 to 20: bounds 0, 6, 12, 20 are pushed to 0, 9, 18,
  // 27, then pulled back to -7, 2, 11, 20. The clamp below turns -7 into 0, so the first piece is
  // the one left short, with 2 frames.
  if (bounds[k] > seg_end_f) {
    bounds[k] = seg_end_f;
    for (std::size_t i = k; i-- > 0;) {
      if (bounds[i + 1] - bounds[i] < min_sub_frames) {
        bounds[i] = bounds[i + 1] - min_sub_frames;
      }
    }
  }
  for (std::size_t i = 0; i <= k; ++i) {
    bounds[i] = std::max(seg_start_f, std::min(seg_end_f, bounds[i]));
    if (i > 0 && bounds[i] < bounds[i - 1]) {
      bounds[i] = bounds[i - 1];
    }
  }

  std::vector<SubtitleItem> pieces;
  pieces.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    const std::int64_t sf = bounds[i];
    std::int64_t ef = bounds[i + 1];
    if (ef <= sf) {
      // A piece squeezed to nothing in a short span overlaps the next ones.
      ef = std::min(seg_end_f, sf + min_sub_frames);
    }
    pieces.push_back(SubtitleItem{frame_time(sf, frame_ms), frame_time(ef, frame_ms),
                                  lines[static_cast<qsizetype>(i)]});
  }
  // The last piece ends at the exact span end instead of its rounded frame.
  pieces.back().end = et;
  return pieces;
}

std::vector<SubtitleItem> _split_evenly(const QStringList& lines, double duration) {
  std::vector<SubtitleItem> segments;
  const qsizetype n = lines.size();
  if (n == 0) {
    return segments;
  }
  const double step = std::max(0.000001, duration / static_cast<double>(n));
  segments.reserve(static_cast<std::size_t>(n));
  for (qsizetype i = 0; i < n; ++i) {
    // A piece's end and the next one's start round the same multiple of step, so they meet without
    // a gap: 10 s over 3 lines gives 3.333333 and 6.666667 as inner times.
    const double end = round_to_6_decimals(std::min(duration, static_cast<double>(i + 1) * step));
    // More lines than microseconds: the last pieces shrink to nothing, never turn round.
    const double start = std::min(end, round_to_6_decimals(static_cast<double>(i) * step));
    segments.push_back(SubtitleItem{start, end, lines[i]});
  }
  return segments;
}

int _boundary_silence_ms(double time, const std::vector<std::int64_t>& energies, std::int64_t th,
                         int frame_ms) {
  const auto n = static_cast<std::int64_t>(energies.size());
  const std::int64_t boundary = round_even(time * 1000.0 / frame_ms);
  // Frames outside the data count as not quiet, which stops both loops at the edges.
  const auto quiet = [&](std::int64_t f) { return f >= 0 && f < n && energies[f] < th; };
  // At 30 ms per frame, a boundary at 3.0 s lies between frames 99 and 100; if 97 to 101 are
  // quiet, the result is 5 frames or 150 ms.
  std::int64_t frames = 0;
  for (std::int64_t f = boundary - 1; quiet(f); --f) {
    ++frames;
  }
  for (std::int64_t f = boundary; quiet(f); ++f) {
    ++frames;
  }
  return static_cast<int>(std::min<std::int64_t>(frames * frame_ms, INT_MAX));
}

std::vector<SubtitleItem> align_lines_to_speech(const QStringList& lines,
                                                const SpeechAnalysis& analysis, int frame_ms,
                                                int min_sub_ms) {
  // Audio without a single sample has nothing to share out; pieces that
  // end before they start are no plan.
  if (!(analysis.duration > 0.0)) {
    // The negated comparison above sends a NaN duration here as well.
    throw UserError(QCoreApplication::translate("Subtitle", "语音分析没有得到有效时长"));
  }
  if (analysis.speech_segs.empty()) {
    return _split_evenly(lines, analysis.duration);
  }
  const std::vector<int> counts =
      _allocate_counts_by_duration(analysis.speech_segs, static_cast<int>(lines.size()));
  const std::vector<QStringList> groups = _allocate_lines_by_counts(lines, counts);
  std::vector<SubtitleItem> segments;
  segments.reserve(static_cast<std::size_t>(lines.size()));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const SpeechSpan& span = analysis.speech_segs[i];
    // An empty group, which occurs when there are fewer lines than spans, yields no pieces.
    // Rounding comes last, so that the frame arithmetic works on unrounded times.
    for (SubtitleItem& piece : _split_segment_into_k(span.start, span.end, groups[i],
                                                     analysis.energies, frame_ms, min_sub_ms)) {
      piece.start = round_to_6_decimals(piece.start);
      piece.end = round_to_6_decimals(piece.end);
      segments.push_back(std::move(piece));
    }
  }
  return segments;
}

}  // namespace mediasplit
