// Decodes one stretch of a medium's sound as raw samples through an ffmpeg child.
#include "ui/piece_sound.h"

#include <algorithm>

#include <QCoreApplication>

#include "media/media_ops.h"
#include "media/time_values.h"
#include "media/user_error.h"
#include "ui/ffmpeg_stream.h"

namespace mediasplit {

// The name serves twice in piece_sound_args(): "s16le" is the output format and, with "pcm_"
// before it, the codec "pcm_s16le".
QString ffmpeg_sample_format(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return QStringLiteral("u8");
    case QAudioFormat::Int16:
      return QStringLiteral("s16le");
    case QAudioFormat::Int32:
      return QStringLiteral("s32le");
    case QAudioFormat::Float:
      return QStringLiteral("f32le");
    default:
      return {};
  }
}

// ffmpeg is given a length, not an end: 12.5 to 15.0 becomes a start of 12.5 and a duration of
// 2.5. An end before the start counts as a duration of zero.
QStringList piece_sound_args(const QString& media_path, double start, double end,
                             const QAudioFormat& format) {
  // Empty for an unsupported format, which would leave the codec as a bare "pcm_";
  // decode_piece_sound() refuses such formats before it comes here.
  const QString samples = ffmpeg_sample_format(format.sampleFormat());
  // "-ss" and "-t" before the input: ffmpeg seeks near the start, decodes up
  // to it exactly and reads no further than the end.
  return {QStringLiteral("-nostdin"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-ss"),
          format_ffmpeg_time(start),
          QStringLiteral("-t"),
          format_ffmpeg_time(std::max(0.0, end - start)),
          QStringLiteral("-i"),
          safe_path_arg(media_path),
          QStringLiteral("-vn"),
          QStringLiteral("-ac"),
          QString::number(format.channelCount()),
          QStringLiteral("-ar"),
          QString::number(format.sampleRate()),
          QStringLiteral("-acodec"),
          QStringLiteral("pcm_") + samples,
          QStringLiteral("-f"),
          samples,
          QStringLiteral("pipe:1")};
}

void decode_piece_sound(const QString& media_path, double start, double end,
                        const QAudioFormat& format, const std::function<void(QByteArrayView)>& sink,
                        const ChildControl& control) {
  // Checked before any child is started, so that the user reads about the output device instead of
  // an ffmpeg complaint about its arguments.
  if (ffmpeg_sample_format(format.sampleFormat()).isEmpty()) {
    throw UserError(QCoreApplication::translate("Review", "音频输出设备的采样格式无法使用"));
  }
  // The samples go from the child to `sink` without being collected here. An exception that the
  // sink throws is the way for it to end the decoding early.
  stream_from_ffmpeg(piece_sound_args(media_path, start, end, format), sink, control,
                     QCoreApplication::translate("Review", "ffmpeg 解码失败"));
}

}  // namespace mediasplit
