// Finds the stretches of speech in a medium's audio by frame energy.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "media/wide_arithmetic.h"
#include "subtitle/wav_reader.h"

namespace mediasplit {

// One stretch of speech. Both ends are analysis-frame times; start < end.
struct SpeechSpan {
  double start = 0.0;
  double end = 0.0;

  friend bool operator==(const SpeechSpan&, const SpeechSpan&) = default;
};

// The result of one analysis: the spans in time order, the duration from the
// WAV header, the energy of every frame (index = frame) and the loudness
// threshold (>= 1).
struct SpeechAnalysis {
  std::vector<SpeechSpan> speech_segs;
  double duration = 0.0;
  std::vector<std::int64_t> energies;
  std::int64_t th = 1;
};

// A run of loud frames shorter than this is noise, not speech.
inline constexpr int min_raw_frames = 3;

// Time of the start of frame `f`: the product on integers, then one division.
double frame_time(std::int64_t f, int frame_ms);

// The detector over frame energies already measured; `duration` is passed
// through. frame_ms must be at least 1.
SpeechAnalysis analyse_energies(std::vector<std::int64_t> energies, double duration,
                                int frame_ms = 30, int silence_ms = 300, int min_chunk_ms = 400,
                                int merge_gap_ms = 120);

// Reads the PCM WAV at `wav_path` once, measures the energy of every frame of
// `frame_ms` and runs the detector. The WAV reader's UserError passes through.
SpeechAnalysis vad_analysis_from_wav(const QString& wav_path, int frame_ms = 30,
                                     int silence_ms = 300, int min_chunk_ms = 400,
                                     int merge_gap_ms = 120);

// The same analysis over a WAV that arrives in blocks (ffmpeg streaming it
// through a pipe), so that no analysis file is ever written. Gives the same
// result as vad_analysis_from_wav over the same bytes stored in a file.
class StreamedSpeechAnalysis {
 public:
  explicit StreamedSpeechAnalysis(int frame_ms = 30, int silence_ms = 300, int min_chunk_ms = 400,
                                  int merge_gap_ms = 120);

  // The next bytes of the WAV stream. Throws UserError for a stream that is
  // no PCM WAV.
  void feed(QByteArrayView bytes);
  // Once the stream has ended.
  SpeechAnalysis finish();

 private:
  void measure_whole_frames();

  int frame_ms_;
  int silence_ms_;
  int min_chunk_ms_;
  int merge_gap_ms_;
  WavStreamParser parser_;
  QByteArray pending_;  // sample bytes not yet measured (less than one frame)
  qint64 sample_bytes_ = 0;
  qint64 frame_len_ = 0;  // samples per analysis frame, once the header is known
  std::vector<std::int64_t> energies_;
};

}  // namespace mediasplit
