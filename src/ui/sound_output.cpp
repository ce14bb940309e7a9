// The audio device as a SoundOutput, through Qt Multimedia's QAudioSink.
#include "ui/sound_output.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>

namespace mediasplit {

namespace {

// What the sink holds ahead of the sound that plays: enough to ride out a
// busy window thread, little enough that a stop is heard at once.
constexpr qint64 kBufferUs = 250'000;

// The device's own format, with 16-bit samples where it takes them.
QAudioFormat playable_format(const QAudioDevice& device) {
  QAudioFormat format = device.preferredFormat();
  QAudioFormat sixteen_bit = format;
  sixteen_bit.setSampleFormat(QAudioFormat::Int16);
  return device.isFormatSupported(sixteen_bit) ? sixteen_bit : format;
}

class DeviceOutput : public SoundOutput {
  Q_DECLARE_TR_FUNCTIONS(DeviceOutput)

 public:
  explicit DeviceOutput(const QAudioDevice& device)
      : format_(playable_format(device)), sink_(device, format_) {
    sink_.setBufferSize(format_.bytesForDuration(kBufferUs));
  }

  QAudioFormat format() const override { return format_; }
  QIODevice* start() override {
    QIODevice* into = sink_.start();
    return sink_.error() == QAudio::NoError ? into : nullptr;
  }
  void stop() override { sink_.stop(); }
  qint64 bytes_free() const override { return sink_.bytesFree(); }
  qint64 played_us() const override { return sink_.processedUSecs(); }
  bool idle() const override { return sink_.state() == QAudio::IdleState; }
  QString error() const override {
    switch (sink_.error()) {
      case QAudio::NoError:
        return {};
      case QAudio::OpenError:
        return tr("无法打开音频输出设备");
      case QAudio::IOError:
      case QAudio::FatalError:
        return tr("音频输出设备出错");
      case QAudio::UnderrunError:
        return {};  // the sound ran out: the end, or a late write
    }
    return {};
  }

 private:
  QAudioFormat format_;
  QAudioSink sink_;
};

}  // namespace

QList<QAudioDevice> sound_devices() {
  const QAudioDevice preferred = QMediaDevices::defaultAudioOutput();
  if (!preferred.isNull()) {
    return {preferred};
  }
  return QMediaDevices::audioOutputs();
}

SoundOutputOpener sound_output_opener(const QList<QAudioDevice>& devices) {
  if (devices.isEmpty() || devices.first().isNull()) {
    return {};
  }
  return [device = devices.first()]() -> std::unique_ptr<SoundOutput> {
    return std::make_unique<DeviceOutput>(device);
  };
}

}  // namespace mediasplit
