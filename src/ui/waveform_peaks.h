// The peaks a waveform is drawn from: pure functions over decoded samples.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArrayView>

namespace mediasplit {

// The lowest and highest sample of one stretch, as a fraction of full scale.
struct Peak {
  float low = 0.0F;
  float high = 0.0F;

  friend bool operator==(const Peak&, const Peak&) = default;
};

// Collects one Peak per `samples_per_peak` mono 16-bit samples as they
// arrive in blocks of little-endian bytes (a block may end inside a sample).
class PeakCollector {
 public:
  explicit PeakCollector(int samples_per_peak);

  void feed(QByteArrayView bytes);
  // The peaks, the incomplete last stretch included.
  std::vector<Peak> finish();

 private:
  void add(std::int16_t sample);

  int samples_per_peak_;
  int in_peak_ = 0;
  bool odd_byte_pending_ = false;
  unsigned char odd_byte_ = 0;
  Peak current_;
  std::vector<Peak> peaks_;
};

// The peaks of seconds [from, to) drawn into `columns` pixel columns: each
// column the envelope of the peaks it covers (peaks are `peaks_per_second`).
// A column before the first or past the last peak stays flat.
std::vector<Peak> peaks_for_columns(const std::vector<Peak>& peaks, double peaks_per_second,
                                    double from, double to, int columns);

}  // namespace mediasplit
