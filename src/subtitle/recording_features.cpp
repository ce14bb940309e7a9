/*
 * Turns a streamed 16-bit WAV into normalised MFCC features without keeping the audio. Calls to
 * feed average the channels and pass the mono samples to an extractor created once the header is
 * known; finish then normalises the collected features.
 */
#include "subtitle/recording_features.h"

#include <QCoreApplication>
#include <QtEndian>

#include "media/user_error.h"

namespace mediasplit {

void StreamedRecordingFeatures::feed(QByteArrayView bytes) {
  parser_.feed(bytes, pending_);
  if (!parser_.has_header()) {
    return;
  }
  const WavHeader& header = parser_.header();
  if (header.sample_width != 2 || header.channels < 1) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音分析需要 16 位 PCM 音频"));
  }
  if (!mfcc_) {
    mfcc_ = std::make_unique<MfccExtractor>(header.rate == 0 ? 16000 : int(header.rate));
  }
  const qsizetype frame_bytes = 2 * qsizetype{header.channels};
  const qsizetype frames = pending_.size() / frame_bytes;
  mono_.resize(static_cast<std::size_t>(frames));
  const auto* p = reinterpret_cast<const unsigned char*>(pending_.constData());
  for (qsizetype f = 0; f < frames; ++f) {
    int sum = 0;
    for (int c = 0; c < header.channels; ++c) {
      sum += qFromLittleEndian<qint16>(p + f * frame_bytes + 2 * c);
    }
    // Integer division truncates towards zero, so 3 and -4 average to 0.
    mono_[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(sum / header.channels);
  }
  mfcc_->feed(mono_.data(), mono_.size());
  // Bytes of an incomplete sample frame stay queued until the next block completes it.
  pending_.remove(0, frames * frame_bytes);
}

std::vector<float> StreamedRecordingFeatures::finish() {
  parser_.finish();
  // Without a parsed header there is no extractor, and the result is empty.
  if (!mfcc_) {
    return {};
  }
  std::vector<float> features = mfcc_->take_features();
  normalise_features(features);
  return features;
}

}  // namespace mediasplit
