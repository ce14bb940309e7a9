// Decodes a medium's sound into waveform peaks without writing a file.
#include "ui/waveform_decoding.h"

#include <QCoreApplication>

#include "media/media_ops.h"
#include "ui/ffmpeg_stream.h"

namespace mediasplit {

QStringList waveform_sound_args(const QString& media_path) {
  // Mono 8 kHz raw samples: an envelope of 10 ms peaks needs no more, and a
  // short resampling filter (a tenth of the default's work) is plenty for
  // it. Into the pipe in ffmpeg's own blocks, not packet by packet.
  return {QStringLiteral("-nostdin"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-i"),
          safe_path_arg(media_path),
          QStringLiteral("-vn"),
          QStringLiteral("-ac"),
          QStringLiteral("1"),
          QStringLiteral("-af"),
          QStringLiteral("aresample=%1:filter_size=4:phase_shift=4").arg(kWaveformSampleRate),
          QStringLiteral("-acodec"),
          QStringLiteral("pcm_s16le"),
          QStringLiteral("-flush_packets"),
          QStringLiteral("0"),
          QStringLiteral("-f"),
          QStringLiteral("s16le"),
          QStringLiteral("pipe:1")};
}

std::vector<Peak> decode_waveform_peaks(const QString& media_path, const ChildControl& control) {
  PeakCollector peaks(kWaveformSampleRate / kWaveformPeaksPerSecond);
  stream_from_ffmpeg(
      waveform_sound_args(media_path), [&](QByteArrayView samples) { peaks.feed(samples); },
      control, QCoreApplication::translate("Review", "ffmpeg 解码失败"));
  return peaks.finish();
}

}  // namespace mediasplit
