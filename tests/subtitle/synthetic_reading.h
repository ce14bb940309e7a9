#pragma once

// Readings with known line times: sentences spoken by the espeak-ng program,
// joined by pauses, light noise mixed in by ffmpeg. Shared by the aligner
// tests and its benchmark.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include "media/media_ops.h"
#include "subtitle/cue_readers.h"
#include "subtitle/recording_features.h"
#include "subtitle/speech_detection.h"
#include "subtitle/wav_reader.h"

namespace mediasplit::testing {

struct SpokenLine {
  double start = 0.0;  // first sample louder than the noise
  double end = 0.0;    // past the last one
};

struct SyntheticReading {
  QString path;  // 16-bit mono WAV at 22.05 kHz, noise mixed in
  std::vector<SpokenLine> spoken;
  double duration = 0.0;
};

inline void run_tool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(program), args);
  if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    throw std::runtime_error(program.toStdString() +
                             " failed: " + process.readAllStandardError().toStdString());
  }
}

inline std::vector<std::int16_t> read_wav_samples(const QString& path) {
  WavReader reader(path);
  std::vector<std::int16_t> samples;
  QByteArray block;
  while (reader.read_frames(1 << 16, block) > 0) {
    for (qsizetype i = 0; i + 1 < block.size(); i += 2) {
      samples.push_back(qFromLittleEndian<qint16>(block.constData() + i));
    }
  }
  return samples;
}

inline QByteArray wav_file_bytes(const std::vector<std::int16_t>& samples, quint32 rate) {
  QByteArray out;
  const auto le32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  const auto le16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  const auto data_bytes = static_cast<quint32>(samples.size() * 2);
  out += "RIFF";
  le32(36 + data_bytes);
  out += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(1);
  le32(rate);
  le32(rate * 2);
  le16(2);
  le16(16);
  out += "data";
  le32(data_bytes);
  for (const std::int16_t s : samples) {
    le16(static_cast<quint16>(s));
  }
  return out;
}

// The text of a line as the transcript has it: "|" marks where the reader
// pauses inside the line.
inline QString transcript_line(const QString& sentence) {
  return QString(sentence).remove(QLatin1Char('|'));
}

// Speaks `sentences` (espeak-ng voice `voice`, at `words_per_minute`), the
// i-th followed by pauses[i % pauses.size()] seconds of silence, with 0.5 s
// before the first; each "|" in a sentence is a pause of `inline_pause`
// seconds. Noise at -35 dBFS (RMS) over everything. The spoken times are
// where each part's samples exceed 2 % of its peak.
inline SyntheticReading make_synthetic_reading(const QDir& folder, const QString& name,
                                               const QStringList& sentences, const QString& voice,
                                               const std::vector<double>& pauses,
                                               double inline_pause = 0.6,
                                               int words_per_minute = 150) {
  constexpr quint32 kRate = 22050;
  SyntheticReading reading;
  std::vector<std::int16_t> all(kRate / 2, 0);
  const QString clip = folder.filePath(name + QStringLiteral("-clip.wav"));
  for (qsizetype i = 0; i < sentences.size(); ++i) {
    const QStringList parts = sentences[i].split(QLatin1Char('|'));
    SpokenLine line{-1.0, -1.0};
    for (qsizetype p = 0; p < parts.size(); ++p) {
      if (p > 0) {
        all.resize(all.size() + static_cast<std::size_t>(inline_pause * kRate), 0);
      }
      run_tool(QStringLiteral("espeak-ng"),
               {"-v", voice, "-s", QString::number(words_per_minute), "-w", clip, parts[p]});
      const std::vector<std::int16_t> samples = read_wav_samples(clip);
      int peak = 1;
      for (const std::int16_t s : samples) {
        peak = std::max(peak, std::abs(int(s)));
      }
      std::size_t first = samples.size();
      std::size_t last = 0;
      for (std::size_t k = 0; k < samples.size(); ++k) {
        if (std::abs(int(samples[k])) * 50 > peak) {
          first = std::min(first, k);
          last = k + 1;
        }
      }
      // Only the part's sound goes in; its silent lead-in and tail give way
      // to the chosen pauses.
      if (first < last) {
        if (line.start < 0.0) {
          line.start = double(all.size()) / kRate;
        }
        line.end = double(all.size() + last - first) / kRate;
        all.insert(all.end(), samples.begin() + static_cast<std::ptrdiff_t>(first),
                   samples.begin() + static_cast<std::ptrdiff_t>(last));
      }
    }
    reading.spoken.push_back(line);
    const double pause = pauses[static_cast<std::size_t>(i) % pauses.size()];
    all.resize(all.size() + static_cast<std::size_t>(pause * kRate), 0);
  }
  all.resize(all.size() + kRate / 2, 0);
  reading.duration = double(all.size()) / kRate;
  const QString clean = folder.filePath(name + QStringLiteral("-clean.wav"));
  {
    QFile file(clean);
    if (!file.open(QIODevice::WriteOnly)) {
      throw std::runtime_error("cannot write the clean reading");
    }
    file.write(wav_file_bytes(all, kRate));
  }
  reading.path = folder.filePath(name + QStringLiteral(".wav"));
  // Uniform white noise of amplitude a has an RMS of a / sqrt(3).
  run_tool(
      QStringLiteral("ffmpeg"),
      {"-y", "-loglevel", "error", "-i", clean, "-f", "lavfi", "-i",
       QStringLiteral("anoisesrc=c=white:a=0.0308:seed=7:r=%1").arg(kRate), "-filter_complex",
       "[0:a][1:a]amix=inputs=2:duration=first:normalize=0", "-c:a", "pcm_s16le", reading.path});
  return reading;
}

// Lines whose speech lies wholly inside their own piece and none of whose
// neighbours' speech reaches into it, `tolerance` seconds allowed at each end.
inline int lines_in_own_piece(const std::vector<SubtitleItem>& pieces,
                              const std::vector<SpokenLine>& spoken, double tolerance = 0.05) {
  int good = 0;
  for (std::size_t i = 0; i < pieces.size() && i < spoken.size(); ++i) {
    bool ok = pieces[i].start <= spoken[i].start + tolerance &&
              pieces[i].end >= spoken[i].end - tolerance;
    for (std::size_t k = 0; k < spoken.size(); ++k) {
      if (k != i && spoken[k].end - tolerance > pieces[i].start &&
          spoken[k].start + tolerance < pieces[i].end) {
        ok = false;
      }
    }
    good += ok ? 1 : 0;
  }
  return good;
}

// The speech analysis and the recording's features from one pass of the
// analysis WAV, as the plain-text method makes them.
struct AnalysedRecording {
  SpeechAnalysis analysis;
  std::vector<float> features;
};

inline AnalysedRecording analyse_recording(const QString& media_path) {
  StreamedSpeechAnalysis speech;
  StreamedRecordingFeatures features;
  media_to_wav16k_mono_stream(media_path, [&](QByteArrayView bytes) {
    speech.feed(bytes);
    features.feed(bytes);
  });
  return AnalysedRecording{speech.finish(), features.finish()};
}

}  // namespace mediasplit::testing
