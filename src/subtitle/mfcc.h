// MFCC features of a sample stream, for matching a recording to synthesised speech.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace mediasplit {

// Coefficients per feature frame (c0, the log energy, included).
inline constexpr int kMfccCoefficients = 13;
// Stored width of one frame: padded so that the distance loop vectorises.
inline constexpr int kMfccStride = 16;
// Frame step of the features: fine enough for the 30-ms boundary snap that
// follows, coarse enough for a DTW over an hour of speech.
inline constexpr int kMfccHopMs = 20;
inline constexpr int kMfccWindowMs = 32;

// Turns mono 16-bit samples, fed in blocks of any size, into one feature
// frame per hop (frame k covers samples from k * hop on). The mel bands span
// the same frequencies at every rate, so features of a 22.05 kHz synthesis
// and a 16 kHz recording are comparable.
class MfccExtractor {
 public:
  explicit MfccExtractor(int sample_rate);

  void feed(const std::int16_t* samples, std::size_t count);
  // Frames computed so far, kMfccStride floats each.
  const std::vector<float>& features() const { return features_; }
  std::vector<float> take_features() { return std::move(features_); }
  std::int64_t frame_count() const {
    return static_cast<std::int64_t>(features_.size() / kMfccStride);
  }
  std::int64_t hop_samples() const { return hop_; }

 private:
  void compute_frame(const float* window_samples);

  std::int64_t hop_;
  std::size_t window_;
  std::size_t fft_size_;
  std::vector<float> hamming_;
  std::vector<std::complex<float>> twiddles_;
  std::vector<std::vector<float>> mel_filters_;  // weight per FFT bin
  std::vector<float> dct_;                       // kMfccCoefficients x bands
  std::vector<float> pending_;                   // samples not yet consumed by a whole frame
  float previous_sample_ = 0.0f;                 // for the pre-emphasis across blocks
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> band_energies_;
  std::vector<float> features_;
};

// In-place radix-2 FFT; data.size() is a power of two and `twiddles` holds
// exp(-2 pi i k / n) for k < n / 2.
void _fft_radix2(std::vector<std::complex<float>>& data,
                 const std::vector<std::complex<float>>& twiddles);

// Every coefficient shifted and scaled to mean 0 and deviation 1 over all
// frames, so that a loud recording and a quiet synthesis meet in the middle.
void normalise_features(std::vector<float>& features);

}  // namespace mediasplit
