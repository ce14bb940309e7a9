/*
 * Computes cepstral features from a mono sample stream. The constructor derives the window, FFT
 * twiddles, mel filters and cosine table from the sample rate, and feed queues pre-emphasised
 * samples and passes each full window to compute_frame, which appends one padded frame to the
 * features. The queue and the last raw sample carry over between calls, so block sizes do not
 * affect the result. Normalisation is a separate pass for the complete feature array, because it
 * needs the statistics of every frame.
 */
#include "subtitle/mfcc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mediasplit {

namespace {

constexpr int kMelBands = 26;
constexpr double kLowHz = 100.0;
constexpr double kHighHz = 7600.0;
constexpr float kPreEmphasis = 0.97f;
// Log floor: digital silence in a synthesis has no log energy otherwise.
constexpr float kEnergyFloor = 1e-3f;

double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) {
    p <<= 1;
  }
  return p;
}

}  // namespace

void _fft_radix2(std::vector<std::complex<float>>& data,
                 const std::vector<std::complex<float>>& twiddles) {
  const std::size_t n = data.size();
  // Bit-reversal permutation: j counts in step with i but carries from the top bit down, so for n
  // = 8 it runs 4, 2, 6 while i runs 1, 2, 3. Swapping only when i < j exchanges each pair once; a
  // second swap would undo it.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(data[i], data[j]);
    }
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    // One table for size n serves each stage, because a stage of length len needs every (n /
    // len)-th entry.
    const std::size_t step = n / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> t = data[i + k + len / 2] * twiddles[k * step];
        data[i + k + len / 2] = data[i + k] - t;
        data[i + k] += t;
      }
    }
  }
}

// A hop of at least 1 keeps the loop in feed advancing, and a window of at least 2 keeps the
// Hamming divisor above zero. Members initialise in declaration order, so window_ must stay
// declared before fft_size_. A rate of 22050 gives hop 441, window 705 and FFT size 1024; 16000
// gives 320, 512 and 512.
MfccExtractor::MfccExtractor(int sample_rate)
    : hop_(std::max<std::int64_t>(1, std::int64_t{sample_rate} * kMfccHopMs / 1000)),
      window_(static_cast<std::size_t>(std::max(2, sample_rate * kMfccWindowMs / 1000))),
      fft_size_(next_power_of_two(window_)) {
  hamming_.resize(window_);
  for (std::size_t i = 0; i < window_; ++i) {
    hamming_[i] = static_cast<float>(
        0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * double(i) / double(window_ - 1)));
  }
  twiddles_.resize(fft_size_ / 2);
  for (std::size_t k = 0; k < twiddles_.size(); ++k) {
    twiddles_[k] = std::polar(
        1.0f, static_cast<float>(-2.0 * std::numbers::pi * double(k) / double(fft_size_)));
  }
  // Triangular filters, equally spaced in mel between kLowHz and kHighHz
  // (capped at the rate's Nyquist frequency).
  const double high = std::min(kHighHz, sample_rate / 2.0);
  const double mel_low = hz_to_mel(kLowHz);
  const double mel_high = hz_to_mel(high);
  const std::size_t bins = fft_size_ / 2 + 1;
  const double hz_per_bin = double(sample_rate) / double(fft_size_);
  mel_filters_.assign(kMelBands, std::vector<float>(bins, 0.0f));
  // The bands share their edges: the centre of band b is the left edge of band b + 1. Hence 26
  // bands need 27 equal mel steps.
  for (int b = 0; b < kMelBands; ++b) {
    const double left = mel_to_hz(mel_low + (mel_high - mel_low) * b / (kMelBands + 1));
    const double centre = mel_to_hz(mel_low + (mel_high - mel_low) * (b + 1) / (kMelBands + 1));
    const double right = mel_to_hz(mel_low + (mel_high - mel_low) * (b + 2) / (kMelBands + 1));
    for (std::size_t k = 0; k < bins; ++k) {
      const double hz = double(k) * hz_per_bin;
      double w = 0.0;
      if (hz > left && hz <= centre) {
        w = (hz - left) / (centre - left);
      } else if (hz > centre && hz < right) {
        w = (right - hz) / (right - centre);
      }
      mel_filters_[static_cast<std::size_t>(b)][k] = static_cast<float>(w);
    }
  }
  dct_.resize(std::size_t{kMfccCoefficients} * kMelBands);
  for (int c = 0; c < kMfccCoefficients; ++c) {
    for (int b = 0; b < kMelBands; ++b) {
      // Row 0 is cos(0) = 1 throughout, so coefficient 0 is the plain sum of the log band
      // energies.
      dct_[std::size_t(c) * kMelBands + std::size_t(b)] =
          static_cast<float>(std::cos(std::numbers::pi * c * (b + 0.5) / kMelBands));
    }
  }
  spectrum_.resize(fft_size_);
  band_energies_.resize(kMelBands);
}

void MfccExtractor::feed(const std::int16_t* samples, std::size_t count) {
  // Pre-emphasised samples are kept, so that frames may overlap blocks.
  for (std::size_t i = 0; i < count; ++i) {
    const float x = samples[i];
    pending_.push_back(x - kPreEmphasis * previous_sample_);
    previous_sample_ = x;
  }
  std::size_t offset = 0;
  const auto hop = static_cast<std::size_t>(hop_);
  // The hop never exceeds the window, so offset stays within pending_ and the unsigned subtraction
  // cannot wrap. At 16 kHz consecutive frames share 512 - 320 = 192 samples, which is why only
  // offset samples are dropped afterwards.
  while (pending_.size() - offset >= window_) {
    compute_frame(pending_.data() + offset);
    offset += hop;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void MfccExtractor::compute_frame(const float* window_samples) {
  for (std::size_t i = 0; i < fft_size_; ++i) {
    // Zeros fill the gap between window and FFT size, 319 of them at 22050 Hz.
    spectrum_[i] = i < window_ ? std::complex<float>(window_samples[i] * hamming_[i], 0.0f)
                               : std::complex<float>(0.0f, 0.0f);
  }
  _fft_radix2(spectrum_, twiddles_);
  // The input is real, so the upper half of the spectrum mirrors the lower and is skipped.
  const std::size_t bins = fft_size_ / 2 + 1;
  for (std::size_t b = 0; b < kMelBands; ++b) {
    const std::vector<float>& filter = mel_filters_[b];
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      if (filter[k] != 0.0f) {
        sum += filter[k] * std::norm(spectrum_[k]);
      }
    }
    band_energies_[b] = std::log(std::max(sum, kEnergyFloor));
  }
  const std::size_t base = features_.size();
  // The resize zeroes the padding floats after the coefficients, and they stay zero.
  features_.resize(base + kMfccStride, 0.0f);
  for (std::size_t c = 0; c < kMfccCoefficients; ++c) {
    float value = 0.0f;
    for (std::size_t b = 0; b < kMelBands; ++b) {
      value += dct_[c * kMelBands + b] * band_energies_[b];
    }
    features_[base + c] = value;
  }
}

void normalise_features(std::vector<float>& features) {
  const std::size_t frames = features.size() / kMfccStride;
  if (frames == 0) {
    return;
  }
  for (std::size_t c = 0; c < kMfccCoefficients; ++c) {
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
      const double v = features[f * kMfccStride + c];
      sum += v;
      squares += v * v;
    }
    const double mean = sum / double(frames);
    // The floor covers a coefficient that is constant over all frames, and a variance that
    // rounding makes slightly negative. Values 1 and 3 have mean 2 and deviation 1, and become -1
    // and 1.
    const double deviation = std::sqrt(std::max(1e-9, squares / double(frames) - mean * mean));
    for (std::size_t f = 0; f < frames; ++f) {
      float& v = features[f * kMfccStride + c];
      v = static_cast<float>((v - mean) / deviation);
    }
  }
}

}  // namespace mediasplit
