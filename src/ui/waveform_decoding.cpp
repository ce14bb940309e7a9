// Decodes a medium's sound into waveform peaks without writing a file.
#include "ui/waveform_decoding.h"

#include "media/media_ops.h"
#include "subtitle/wav_reader.h"

namespace mediasplit {

std::vector<Peak> decode_waveform_peaks(const QString& media_path, const ChildControl& control) {
  constexpr int kRate = 16000;  // what the stream below delivers
  WavStreamParser parser;
  PeakCollector peaks(kRate / kWaveformPeaksPerSecond);
  QByteArray samples;
  media_to_wav16k_mono_stream(
      media_path,
      [&](QByteArrayView bytes) {
        samples.clear();
        parser.feed(bytes, samples);
        peaks.feed(samples);
      },
      control);
  parser.finish();
  return peaks.finish();
}

}  // namespace mediasplit
