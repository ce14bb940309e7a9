// MFCC features of the analysis WAV as it streams from ffmpeg.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

#include "subtitle/mfcc.h"
#include "subtitle/wav_reader.h"

namespace mediasplit {

// Fed the same bytes as StreamedSpeechAnalysis (16-bit PCM WAV; several
// channels are averaged). Holds only the features: 64 bytes per 20 ms, about
// 11 MB for an hour.
class StreamedRecordingFeatures {
 public:
  // Throws UserError for a stream that is no PCM WAV.
  void feed(QByteArrayView bytes);
  // The features of the whole stream, normalised (see normalise_features).
  std::vector<float> finish();

 private:
  WavStreamParser parser_;
  QByteArray pending_;
  std::unique_ptr<MfccExtractor> mfcc_;
  std::vector<std::int16_t> mono_;
};

}  // namespace mediasplit
