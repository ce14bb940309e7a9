// A sound output for tests that records what a player writes, and the sound it must write.
#pragma once

#include <algorithm>
#include <memory>

#include <QBuffer>

#include "ui/piece_sound.h"
#include "ui/sound_output.h"
#include "support/test_media.h"

namespace mediasplit::testing {

// What a player wrote into its output, kept beyond the output's lifetime
// (the player owns the output). `budget` bytes are taken at most (-1: no
// limit), and the sound counts as played as soon as it is taken.
struct SoundRecorder {
  QBuffer buffer;
  qint64 budget = -1;
  QString refusal;  // when set, the output does not start, and says this
  int starts = 0;
  int stops = 0;

  QByteArray played() const { return buffer.data(); }

  class Output : public SoundOutput {
   public:
    Output(std::shared_ptr<SoundRecorder> recorder, const QAudioFormat& format, qint64 budget)
        : recorder_(std::move(recorder)), format_(format) {
      recorder_->budget = budget;
    }
    QAudioFormat format() const override { return format_; }
    QIODevice* start() override {
      if (!recorder_->refusal.isEmpty()) {
        return nullptr;
      }
      recorder_->buffer.close();
      recorder_->buffer.setData(QByteArray());
      recorder_->buffer.open(QIODevice::WriteOnly);
      ++recorder_->starts;
      return &recorder_->buffer;
    }
    void stop() override { ++recorder_->stops; }
    qint64 bytes_free() const override {
      const qint64 chunk = 4096;
      if (recorder_->budget < 0) {
        return chunk;
      }
      return std::clamp<qint64>(recorder_->budget - recorder_->buffer.size(), 0, chunk);
    }
    qint64 played_us() const override { return format_.durationForBytes(recorder_->buffer.size()); }
    bool idle() const override { return true; }
    QString error() const override { return recorder_->refusal; }

   private:
    std::shared_ptr<SoundRecorder> recorder_;
    QAudioFormat format_;
  };
};

// An opener for the review that plays into `recorder`.
inline SoundOutputOpener recording_opener(std::shared_ptr<SoundRecorder> recorder,
                                          const QAudioFormat& format) {
  return [recorder = std::move(recorder), format] {
    return std::make_unique<SoundRecorder::Output>(recorder, format, recorder->budget);
  };
}

// Three seconds of a rising tone, mono 16 kHz: every stretch is unlike every other.
inline QString rising_tone() {
  return test_media("rising_3s_16k.wav",
                    {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=16000:d=3", "-ac",
                     "1", "-c:a", "pcm_s16le"});
}

inline QAudioFormat mono_16k() {
  QAudioFormat format;
  format.setSampleRate(16000);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

// What ffmpeg gives for seconds [start, end) of `media`: what a player
// of that piece must have played.
inline QByteArray decoded_sound(const QString& media, double start, double end,
                                const QAudioFormat& format = mono_16k()) {
  QByteArray bytes;
  decode_piece_sound(media, start, end, format, [&](QByteArrayView chunk) { bytes.append(chunk); },
                     {});
  return bytes;
}

}  // namespace mediasplit::testing
