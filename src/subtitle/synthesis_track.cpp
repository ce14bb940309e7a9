// The transcript turned into synthesised speech features, line by line.
#include <algorithm>
#include <cmath>
#include <memory>

#include "subtitle/speech_synthesis.h"
#include "subtitle/word_alignment_p.h"

namespace mediasplit {

namespace {

// Silence before, between and after the lines: a pause of the recording's
// is matched to it, and its middle is where one line hands over to the next.
constexpr int kGapMs = 200;
// Blocks quieter than this (relative to the loudest) are espeak-ng's lead-in
// and tail, not speech.
constexpr double kQuietRatio = 0.03;

// A faint deterministic hiss instead of digital zeros, so that silence has a
// finite log energy (the same for every run).
void append_silence(std::vector<std::int16_t>& out, std::size_t count, std::uint32_t& seed) {
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out.push_back(static_cast<std::int16_t>(int((seed >> 24) & 7u) - 4));
  }
}

}  // namespace

std::pair<std::size_t, std::size_t> _speaking_part(const std::vector<std::int16_t>& samples,
                                                   int sample_rate) {
  const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(sample_rate) / 100);
  std::vector<double> rms;
  for (std::size_t start = 0; start < samples.size(); start += block) {
    const std::size_t end = std::min(samples.size(), start + block);
    double sum = 0.0;
    for (std::size_t i = start; i < end; ++i) {
      sum += double(samples[i]) * double(samples[i]);
    }
    rms.push_back(std::sqrt(sum / double(end - start)));
  }
  const double loudest = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
  if (loudest < 50.0) {
    return {0, 0};
  }
  const auto loud = [&](double value) { return value >= loudest * kQuietRatio; };
  const auto first = std::find_if(rms.begin(), rms.end(), loud) - rms.begin();
  const auto last = rms.rend() - std::find_if(rms.rbegin(), rms.rend(), loud);
  return {static_cast<std::size_t>(first) * block,
          std::min(samples.size(), static_cast<std::size_t>(last) * block)};
}

SynthesisTrack _synthesise_track(const QStringList& lines, const QString& language) {
  SynthesisTrack track;
  std::unique_ptr<MfccExtractor> mfcc;
  std::int64_t fed = 0;  // samples fed so far
  std::vector<std::int16_t> block;
  std::uint32_t seed = 1;
  int rate = 0;
  const auto frame_at = [&](std::int64_t sample) {
    return sample / std::max<std::int64_t>(1, mfcc->hop_samples());
  };
  const auto feed = [&] {
    mfcc->feed(block.data(), block.size());
    fed += static_cast<std::int64_t>(block.size());
    block.clear();
  };
  for (const QString& line : lines) {
    SynthesisedSpeech speech = synthesise_speech(line, voice_for_text(line, language));
    if (!mfcc) {
      rate = speech.sample_rate;
      mfcc = std::make_unique<MfccExtractor>(rate);
    }
    const std::size_t gap = static_cast<std::size_t>(rate) * kGapMs / 1000;
    append_silence(block, gap, seed);
    const std::int64_t gap_start = fed;
    feed();
    track.gap_middle.push_back(frame_at(gap_start + static_cast<std::int64_t>(gap) / 2));
    auto [first, last] = _speaking_part(speech.samples, rate);
    if (first >= last) {
      // Nothing to say (punctuation only): a moment of silence stands in.
      append_silence(block, static_cast<std::size_t>(mfcc->hop_samples()), seed);
    } else {
      block.assign(speech.samples.begin() + static_cast<std::ptrdiff_t>(first),
                   speech.samples.begin() + static_cast<std::ptrdiff_t>(last));
    }
    track.speech_start.push_back(frame_at(fed));
    feed();
    track.speech_end.push_back(std::max(track.speech_start.back() + 1, frame_at(fed)));
  }
  if (mfcc) {
    append_silence(block, static_cast<std::size_t>(rate) * kGapMs / 1000 * 2, seed);
    feed();
    track.features = mfcc->take_features();
    normalise_features(track.features);
  }
  return track;
}

}  // namespace mediasplit
