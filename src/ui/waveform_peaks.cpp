// Peaks of decoded sound for the waveform, and their reduction to pixel columns.
#include "ui/waveform_peaks.h"

#include <algorithm>
#include <cmath>

namespace mediasplit {

// Turns a stream of 16-bit samples into low/high pairs and later thins those pairs out to one per
// pixel column. Bytes go through feed, which pairs them into samples for add, and add widens the
// running peak until it holds samples_per_peak_ of them. A count below 1 is raised to 1, as the
// counter in add could never meet it. finish is called once, after the last block, and its result
// is what peaks_for_columns reads.
PeakCollector::PeakCollector(int samples_per_peak)
    : samples_per_peak_(std::max(1, samples_per_peak)) {}

void PeakCollector::add(std::int16_t sample) {
  const float value = static_cast<float>(sample) / 32768.0F;
  // The first sample replaces the old peak instead of widening it, so a stretch lying wholly above
  // zero keeps a low above zero.
  if (in_peak_ == 0) {
    current_ = Peak{value, value};
  } else {
    current_.low = std::min(current_.low, value);
    current_.high = std::max(current_.high, value);
  }
  if (++in_peak_ == samples_per_peak_) {
    peaks_.push_back(current_);
    in_peak_ = 0;
  }
}

void PeakCollector::feed(QByteArrayView bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  qsizetype i = 0;
  // A low byte left by the previous block meets its high byte here: blocks of 3 and 1 bytes give
  // one sample each.
  if (odd_byte_pending_ && !bytes.isEmpty()) {
    add(static_cast<std::int16_t>(odd_byte_ | (data[0] << 8)));
    odd_byte_pending_ = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    add(static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (i < bytes.size()) {
    odd_byte_ = data[i];
    odd_byte_pending_ = true;
  }
}

std::vector<Peak> PeakCollector::finish() {
  if (in_peak_ > 0) {
    peaks_.push_back(current_);
    in_peak_ = 0;
  }
  return std::move(peaks_);
}

std::vector<Peak> peaks_for_columns(const std::vector<Peak>& peaks, double peaks_per_second,
                                    double from, double to, int columns) {
  std::vector<Peak> out(static_cast<std::size_t>(std::max(0, columns)));
  if (columns <= 0 || !(to > from) || peaks.empty()) {
    return out;
  }
  const double per_column = (to - from) * peaks_per_second / columns;
  const auto count = static_cast<double>(peaks.size());
  for (int c = 0; c < columns; ++c) {
    const double first = (from * peaks_per_second) + c * per_column;
    // Rounding outwards lets neighbours share a peak rather than lose one: at 2.5 peaks per
    // column, column 0 reads peaks 0 to 2 and column 1 reads 2 to 4.
    auto begin = static_cast<std::int64_t>(std::floor(first));
    auto end = static_cast<std::int64_t>(std::ceil(first + per_column));
    begin = std::max<std::int64_t>(0, begin);
    end = std::min<std::int64_t>(static_cast<std::int64_t>(count), std::max(end, begin + 1));
    if (begin >= end) {
      continue;
    }
    Peak column = peaks[static_cast<std::size_t>(begin)];
    for (std::int64_t i = begin + 1; i < end; ++i) {
      column.low = std::min(column.low, peaks[static_cast<std::size_t>(i)].low);
      column.high = std::max(column.high, peaks[static_cast<std::size_t>(i)].high);
    }
    out[static_cast<std::size_t>(c)] = column;
  }
  return out;
}

}  // namespace mediasplit
