// Decodes one stretch of a medium's sound as raw samples through an ffmpeg child.
#include "ui/piece_sound.h"

#include "media/child_process.h"
#include "media/media_ops.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

#include <algorithm>

namespace mediasplit {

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

QStringList piece_sound_args(const QString& media_path, double start, double end,
                             const QAudioFormat& format) {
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
          _safe_path_arg(media_path),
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
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QStringLiteral("找不到 ffmpeg"));
  }
  if (ffmpeg_sample_format(format.sampleFormat()).isEmpty()) {
    throw UserError(QStringLiteral("音频输出设备的采样格式无法使用"));
  }
  const ChildResult result =
      _run_checked(QStringList{*tools.ffmpeg} + piece_sound_args(media_path, start, end, format),
                   control, streamed_to(sink));
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    const QString reason = result.stderr_text.trimmed();
    throw UserError(reason.isEmpty() ? QStringLiteral("ffmpeg 解码失败") : reason);
  }
}

}  // namespace mediasplit
