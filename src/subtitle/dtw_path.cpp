// Dynamic time warping of one stretch of synthesis against one stretch of recording.
#include <algorithm>
#include <cmath>
#include <limits>

#include "subtitle/mfcc.h"
#include "subtitle/word_alignment_p.h"

namespace mediasplit {

namespace {

// A cell costing this share of its row's mean matches no better than any
// stretch of the recording would.
constexpr double kUnmatched = 0.8;

enum Step : std::uint8_t { kDiagonal, kFromAbove, kFromLeft };

void row_costs(const float* s, const float* rec, std::int64_t rec_frames, std::vector<float>& out) {
  for (std::int64_t j = 0; j < rec_frames; ++j) {
    const float* r = rec + j * kMfccStride;
    float sum = 0.0f;
    for (int d = 0; d < kMfccStride; ++d) {
      const float diff = s[d] - r[d];
      sum += diff * diff;
    }
    out[static_cast<std::size_t>(j)] = std::sqrt(sum);
  }
}

}  // namespace

ChunkPath _dtw_chunk(const float* synth, std::int64_t synth_frames, const float* rec,
                     std::int64_t rec_frames, std::size_t slope, std::size_t slack) {
  const auto m = static_cast<std::size_t>(synth_frames);
  const auto w = static_cast<std::size_t>(rec_frames);
  ChunkPath path;
  path.first_rec.assign(m, 0);
  path.last_rec.assign(m, 0);
  path.cells.assign(m, 0);
  path.unmatched.assign(m, 0);
  if (m == 0 || w == 0) {
    return path;
  }
  // Symmetric steps (a diagonal counts its cell twice), so that the total
  // over a path ending at (i, j) weighs i + j + 2 cells whatever its shape.
  // Row i reaches as far as a reader `slope` times slower than the
  // synthesiser, plus `slack`: the cells beyond stay unreachable.
  std::vector<std::uint8_t> steps(m * w);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> previous(w, kInf);
  std::vector<float> current(w, kInf);
  std::vector<float> cost(w);
  std::vector<double> row_mean(m);
  std::size_t reach = 0;
  for (std::size_t i = 0; i < m; ++i) {
    reach = std::min(w, slope * (i + 1) + slack);
    row_costs(synth + i * kMfccStride, rec, static_cast<std::int64_t>(reach), cost);
    double sum = 0.0;
    for (std::size_t j = 0; j < reach; ++j) {
      sum += cost[j];
    }
    row_mean[i] = sum / double(reach);
    std::uint8_t* step = steps.data() + i * w;
    current[0] = i == 0 ? cost[0] : previous[0] + cost[0];
    step[0] = kFromAbove;
    for (std::size_t j = 1; j < reach; ++j) {
      const float c = cost[j];
      float best = previous[j - 1] + 2 * c;
      std::uint8_t how = kDiagonal;
      if (previous[j] + c < best) {
        best = previous[j] + c;
        how = kFromAbove;
      }
      if (current[j - 1] + c < best) {
        best = current[j - 1] + c;
        how = kFromLeft;
      }
      current[j] = best;
      step[j] = how;
    }
    std::swap(previous, current);
  }
  // Open end: the best end on the last synthesis frame per unit of weight.
  std::size_t j = 0;
  double best_end = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < reach; ++k) {
    const double normalised = previous[k] / double(m + k + 1);
    if (normalised < best_end) {
      best_end = normalised;
      j = k;
    }
  }
  std::size_t i = m - 1;
  path.last_rec[i] = static_cast<std::int64_t>(j);
  while (true) {
    path.first_rec[i] = static_cast<std::int64_t>(j);
    // The cell's cost again, without keeping the whole matrix.
    const float* s = synth + i * kMfccStride;
    const float* r = rec + j * kMfccStride;
    float sum = 0.0f;
    for (int d = 0; d < kMfccStride; ++d) {
      sum += (s[d] - r[d]) * (s[d] - r[d]);
    }
    const double cell = std::sqrt(sum);
    ++path.cells[i];
    path.unmatched[i] += cell > kUnmatched * row_mean[i] ? 1 : 0;
    if (i == 0 && j == 0) {
      break;
    }
    const std::uint8_t how = steps[i * w + j];
    if (how == kFromLeft) {
      --j;
    } else {
      if (how == kDiagonal) {
        --j;
      }
      --i;
      path.last_rec[i] = static_cast<std::int64_t>(j);
    }
  }
  return path;
}

}  // namespace mediasplit
