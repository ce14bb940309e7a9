// A sound output for tests: records what a player writes, as fast or as slowly as told.
#pragma once

#include "ui/sound_output.h"

#include <QBuffer>
#include <algorithm>
#include <memory>

namespace mediasplit::testing {

// What a player wrote into its output, kept beyond the output's lifetime
// (the player owns the output). `budget` bytes are taken at most (-1: no
// limit), and the sound counts as played as soon as it is taken.
struct SoundRecorder {
  QBuffer buffer;
  qint64 budget = -1;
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
    QString error() const override { return {}; }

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

}  // namespace mediasplit::testing
