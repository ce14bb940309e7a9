#include <algorithm>
#include <cmath>

#include <QCoreApplication>

#include "media/time_values.h"
#include "media/user_error.h"
#include "subtitle/line_alignment_p.h"
#include "subtitle/word_alignment_p.h"

namespace mediasplit {

namespace {

constexpr double kHop = kMfccHopMs / 1000.0;
// Synthesis frames per DTW chunk (20 s of speech): the lines of the first
// half are kept, the rest is aligned again with the next chunk.
constexpr std::int64_t kChunkFrames = 1000;
// The recording window of a chunk: a reader up to three times slower than
// the synthesiser, plus 10 s of pauses.
constexpr std::size_t kWindowFactor = 3;
constexpr std::size_t kWindowSlack = 500;
// Cells per chunk at most (one byte each for the path): bounds the memory
// of a chunk whatever one line's length.
constexpr std::int64_t kMaxCells = 40'000'000;
// Recording before the first speech that the first chunk may still use.
constexpr double kLeadIn = 0.5;
// Room left before the first word and after the last: their faint onset and
// fading tail lie under the loudness threshold.
constexpr double kOuterPad = 0.15;
// Shortest piece: boundaries that collide are pushed this far apart.
constexpr double kMinPiece = 0.03;

// Time of the middle of recording feature frame `j`.
double feature_time(std::int64_t j) { return j * kHop + kMfccWindowMs / 2000.0; }

std::int64_t feature_frame_at(double t) {
  return std::max<std::int64_t>(0, std::llround((t - kMfccWindowMs / 2000.0) / kHop));
}

bool loud(std::int64_t f, const SpeechAnalysis& analysis) {
  return f >= 0 && f < static_cast<std::int64_t>(analysis.energies.size()) &&
         analysis.energies[static_cast<std::size_t>(f)] >= analysis.th;
}

// The outer ends reach back (forward) over loud frames, so that the first
// (last) word is never cut.
double extend_over_speech(double t, int direction, const SpeechAnalysis& analysis, int frame_ms) {
  auto f = static_cast<std::int64_t>(std::floor(t * 1000.0 / frame_ms));
  if (direction < 0) {
    while (loud(f - 1, analysis)) {
      --f;
    }
    return std::min(t, frame_time(std::max<std::int64_t>(f, 0), frame_ms));
  }
  while (loud(f, analysis)) {
    ++f;
  }
  return std::max(t, frame_time(f, frame_ms));
}

// Strictly increasing boundaries inside [0, duration], with even shares when
// the audio is too short for that.
void order_boundaries(std::vector<double>& bounds, double duration) {
  const std::size_t n = bounds.size();
  for (std::size_t k = 1; k < n; ++k) {
    bounds[k] = std::max(bounds[k], bounds[k - 1] + kMinPiece);
  }
  if (bounds[n - 1] > duration) {
    bounds[n - 1] = duration;
    for (std::size_t k = n - 1; k-- > 0;) {
      bounds[k] = std::min(bounds[k], bounds[k + 1] - kMinPiece);
    }
  }
  if (bounds[0] < 0.0) {
    for (std::size_t k = 0; k < n; ++k) {
      bounds[k] = duration * double(k) / double(n - 1);
    }
  }
}

}  // namespace

std::vector<double> _scores_from_unmatched(const std::vector<double>& shares) {
  if (shares.empty()) {
    return {};
  }
  std::vector<double> sorted = shares;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  // The file's own level, within what a reading of the right text gives: a
  // voice unlike the synthesiser's matches every line less well, but a file
  // read against the wrong text does not become the measure.
  const double reference = std::clamp(*middle, 0.05, 0.2);
  std::vector<double> scores;
  scores.reserve(shares.size());
  for (const double share : shares) {
    scores.push_back(std::clamp(1.0 - (share - reference - 0.05) / 0.2, 0.0, 1.0));
  }
  return scores;
}

double _quietest_point(double from, double to, const std::vector<std::int64_t>& energies,
                       int frame_ms, double reach) {
  const double lo = std::min(from, to) - reach;
  const double hi = std::max(from, to) + reach;
  const double middle = (from + to) / 2.0;
  const double frame_s = frame_ms / 1000.0;
  const auto n = static_cast<std::int64_t>(energies.size());
  const std::int64_t first = std::max<std::int64_t>(0, std::llround(std::ceil(lo / frame_s - 0.5)));
  const std::int64_t last =
      std::min<std::int64_t>(n - 1, std::llround(std::floor(hi / frame_s - 0.5)));
  double best = middle;
  std::int64_t best_energy = -1;
  // A frame counts with its neighbours: the fading tail of a word is as
  // quiet as the noise of a pause, its neighbour is not.
  const auto energy_at = [&](std::int64_t f) {
    return f >= 0 && f < n ? energies[static_cast<std::size_t>(f)]
                           : energies[std::size_t(f < 0 ? 0 : n - 1)];
  };
  for (std::int64_t f = first; f <= last; ++f) {
    const double centre = (double(f) + 0.5) * frame_s;
    const std::int64_t e = energy_at(f - 1) + 2 * energy_at(f) + energy_at(f + 1);
    if (best_energy < 0 || e < best_energy ||
        (e == best_energy && std::abs(centre - middle) < std::abs(best - middle))) {
      best_energy = e;
      best = centre;
    }
  }
  return best;
}

ScoredAlignment align_lines_to_words(const QStringList& lines, const SpeechAnalysis& analysis,
                                     const std::vector<float>& recording_features,
                                     const QString& language, int frame_ms) {
  if (!(analysis.duration > 0.0)) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音分析没有得到有效时长"));
  }
  ScoredAlignment result;
  const auto n_lines = static_cast<std::size_t>(lines.size());
  if (n_lines == 0) {
    return result;
  }
  const SynthesisTrack track = _synthesise_track(lines, language);
  const std::int64_t synth_total = track.frame_count();
  const auto rec_total = static_cast<std::int64_t>(recording_features.size()) / kMfccStride;

  // Per line: its speech in the recording (times), its path cells.
  std::vector<double> speech_from(n_lines, 0.0);
  std::vector<double> speech_to(n_lines, 0.0);
  std::vector<std::int64_t> cells(n_lines, 0);
  std::vector<std::int64_t> unmatched(n_lines, 0);
  // bounds[k]: start of line k; bounds[n]: end of the last line.
  std::vector<double> bounds(n_lines + 1, 0.0);

  const double first_speech =
      analysis.speech_segs.empty() ? 0.0 : analysis.speech_segs.front().start;
  std::int64_t rec_pos = feature_frame_at(std::max(0.0, first_speech - kLeadIn));
  std::int64_t synth_pos = 0;
  std::size_t done = 0;
  while (done < n_lines) {
    // Lines [done, upto) make this chunk: at least two, unless one is left.
    std::size_t upto = done + 1;
    while (upto < n_lines &&
           (upto < done + 2 || track.gap_middle[upto] - synth_pos < kChunkFrames)) {
      ++upto;
    }
    const bool last_chunk = upto == n_lines;
    const std::int64_t synth_end = last_chunk ? synth_total : track.gap_middle[upto] + 1;
    const std::int64_t m = synth_end - synth_pos;
    std::int64_t w = std::min<std::int64_t>(
        rec_total - rec_pos, std::int64_t(kWindowFactor) * m + std::int64_t(kWindowSlack));
    w = std::max<std::int64_t>(std::min(w, std::max(m + std::int64_t(kWindowSlack), kMaxCells / m)),
                               1);
    w = std::min(w, std::max<std::int64_t>(rec_total - rec_pos, 0));
    // Lines kept from this chunk: those ending in its first half.
    std::size_t keep = upto;
    if (!last_chunk) {
      keep = done + 1;
      while (keep + 1 < upto && track.gap_middle[keep + 1] - synth_pos <= m / 2) {
        ++keep;
      }
    }
    if (w <= 0) {
      // The recording ran out before the text: the rest gets the end.
      for (std::size_t k = done; k < n_lines; ++k) {
        speech_from[k] = speech_to[k] = analysis.duration;
        bounds[k] = analysis.duration;
      }
      break;
    }
    const ChunkPath path = _dtw_chunk(track.features.data() + synth_pos * kMfccStride, m,
                                      recording_features.data() + rec_pos * kMfccStride, w,
                                      kWindowFactor, kWindowSlack);
    const auto rec_time_from = [&](std::int64_t synth_frame) {
      return feature_time(rec_pos + path.first_rec[std::size_t(synth_frame - synth_pos)]) -
             kHop / 2;
    };
    const auto rec_time_to = [&](std::int64_t synth_frame) {
      return feature_time(rec_pos + path.last_rec[std::size_t(synth_frame - synth_pos)]) + kHop / 2;
    };
    for (std::size_t k = done; k < keep; ++k) {
      speech_from[k] = rec_time_from(track.speech_start[k]);
      speech_to[k] = rec_time_to(track.speech_end[k] - 1);
      // The line's whole share of the path, the pauses around it included:
      // speech that the text does not have ends up matched to silence there.
      const std::int64_t region_end = k + 1 < n_lines ? track.gap_middle[k + 1] : synth_total;
      for (std::int64_t f = track.gap_middle[k]; f < region_end; ++f) {
        cells[k] += path.cells[std::size_t(f - synth_pos)];
        unmatched[k] += path.unmatched[std::size_t(f - synth_pos)];
      }
      if (k > done) {
        // The pause between line k - 1 and line k, as the path found it.
        bounds[k] = _quietest_point(speech_to[k - 1], speech_from[k], analysis.energies, frame_ms);
      }
    }
    if (!last_chunk) {
      // The boundary after the kept lines starts the next chunk.
      const double next_from = rec_time_from(track.speech_start[keep]);
      bounds[keep] = _quietest_point(speech_to[keep - 1], next_from, analysis.energies, frame_ms);
      rec_pos = std::min(std::max(feature_frame_at(bounds[keep]), rec_pos + 1), rec_total);
      synth_pos = track.gap_middle[keep];
    }
    done = keep;
  }

  bounds[0] = extend_over_speech(speech_from[0], -1, analysis, frame_ms) - kOuterPad;
  bounds[n_lines] = extend_over_speech(speech_to[n_lines - 1], +1, analysis, frame_ms) + kOuterPad;
  if (!analysis.speech_segs.empty()) {
    bounds[0] = std::min(bounds[0], analysis.speech_segs.front().start);
    bounds[n_lines] = std::max(bounds[n_lines], analysis.speech_segs.back().end);
  }
  bounds[0] = std::max(0.0, bounds[0]);
  bounds[n_lines] = std::min(analysis.duration, bounds[n_lines]);
  order_boundaries(bounds, analysis.duration);

  std::vector<double> shares(n_lines);
  for (std::size_t k = 0; k < n_lines; ++k) {
    // A line the recording ran out before has no cell: nothing matched.
    shares[k] = cells[k] > 0 ? double(unmatched[k]) / double(cells[k]) : 1.0;
  }
  const std::vector<double> scores = _scores_from_unmatched(shares);
  result.lines.reserve(n_lines);
  result.scores.reserve(n_lines);
  for (std::size_t k = 0; k < n_lines; ++k) {
    SubtitleItem item{round_to_6_decimals(bounds[k]), round_to_6_decimals(bounds[k + 1]),
                      lines[static_cast<qsizetype>(k)]};
    result.scores.push_back(LineScore{scores[k], chars_per_second(item)});
    result.lines.push_back(std::move(item));
  }
  return result;
}

}  // namespace mediasplit
