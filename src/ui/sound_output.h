// Where the review plays a piece: the system's audio output, behind a small interface.
#pragma once

#include <functional>
#include <memory>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QString>

class QIODevice;

namespace mediasplit {

// An output that plays raw samples written into it, as Qt's QAudioSink does
// in its push mode. Everything happens on the window thread.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // The samples it plays.
  virtual QAudioFormat format() const = 0;
  // Starts playing what is written into the device returned; null when the
  // output can't start (error() says why).
  virtual QIODevice* start() = 0;
  virtual void stop() = 0;
  // How many bytes a write would take now.
  virtual qint64 bytes_free() const = 0;
  // Microseconds of sound played since start().
  virtual qint64 played_us() const = 0;
  // Everything written has been played.
  virtual bool idle() const = 0;
  virtual QString error() const = 0;
};

// Opens the output a player plays into; null when there is nowhere to play.
using SoundOutputOpener = std::function<std::unique_ptr<SoundOutput>()>;

// The system's audio outputs, its default one first (none without a sound
// server or card).
QList<QAudioDevice> sound_devices();

// An opener for the first of `devices`; null when the list is empty.
SoundOutputOpener sound_output_opener(const QList<QAudioDevice>& devices);

}  // namespace mediasplit
