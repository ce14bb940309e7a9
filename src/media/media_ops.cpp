// Probes durations, converts to WAV and cuts single pieces with ffmpeg, checking each output.
#include "media/media_ops.h"

#include "media/same_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "media/ffmpeg_log.h"
#include "media/number_text.h"
#include "media/plain_reason.h"
#include "media/piece_look.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace mediasplit {

namespace {

// A duration as ffprobe writes it. The words for infinity and not-a-number
// are numbers too, only not a valid duration.
std::optional<double> parse_decimal(const QString& text) {
  if (const std::optional<double> number = read_number(text)) {
    return number;
  }
  static const QRegularExpression non_finite(QStringLiteral("^\\s*[+-]?(?:nan|inf|infinity)\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
  if (non_finite.match(text).hasMatch()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

double duration_value(const QJsonValue& value) {
  if (value.isUndefined()) {
    return 0.0;
  }
  if (value.isDouble()) {
    return value.toDouble();
  }
  if (value.isString()) {
    if (const std::optional<double> number = parse_decimal(value.toString())) {
      return *number;
    }
    throw UserError(QStringLiteral("时长不是数字: ") + value.toString());
  }
  const QString shown = value.isNull() ? QStringLiteral("null")
                        : value.isBool() ? (value.toBool() ? QStringLiteral("true")
                                                           : QStringLiteral("false"))
                                         : QStringLiteral("非数字的值");
  throw UserError(QStringLiteral("时长不是数字: ") + shown);
}

QString stripped_or(const QString& text, const QString& fallback) {
  const QString stripped = text.trimmed();
  return stripped.isEmpty() ? fallback : stripped;
}

void make_parent_dirs(const QString& file) {
  const QFileInfo info(file);
  std::error_code error;
  std::filesystem::create_directories(info.absoluteDir().filesystemAbsolutePath(), error);
  if (error) {
    throw UserError(QString::fromLocal8Bit(error.message()));
  }
}

struct CutStrategy {
  QString label;
  QStringList codec_args;
};

}  // namespace

#ifdef Q_OS_WIN
QProcess::CreateProcessArgumentModifier _win_no_window_options() {
  return [](QProcess::CreateProcessArguments* args) {
    args->flags |= CREATE_NO_WINDOW;
    if (args->startupInfo != nullptr) {
      args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
      args->startupInfo->wShowWindow = SW_HIDE;
    }
  };
}
#endif

QString _safe_path_arg(const QString& path) {
  if (path.isEmpty() || !QDir::isRelativePath(path)) {
    return path;
  }
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString _short_err(const QString& msg, int limit) {
  const QString stripped = msg.trimmed();
  const QList<uint> code_points = stripped.toUcs4();
  if (code_points.size() <= limit) {
    return stripped;
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()), limit) +
         QStringLiteral(" ...");
}

void _remove_if_exists(const QString& path) {
  if (path.isEmpty()) {
    return;
  }
  QFile::remove(path);
}

void remove_each_if_exists(const QStringList& paths) {
  for (const QString& path : paths) {
    _remove_if_exists(path);
  }
}

bool _ensure_valid_output(const QString& dst) {
  const QFileInfo info(dst);
  return info.isFile() && info.size() > 0;
}

double probe_duration_seconds(const QString& path, const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffprobe) {
    throw UserError(QStringLiteral("找不到 ffprobe"));
  }
  const ChildResult result =
      _run_checked({*tools.ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                    QStringLiteral("-print_format"), QStringLiteral("json"),
                    QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                    _safe_path_arg(path)},
                   control);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffprobe, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(plain_reason(ChildTask::ReadMedia,
                                 stripped_or(result.stderr_text, QStringLiteral("ffprobe 返回非零"))));
  }
  QJsonObject top;
  if (!result.stdout_text.trimmed().isEmpty()) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.stdout_text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
      throw UserError(error.errorString());
    }
    top = document.object();
  }
  const double duration =
      duration_value(top.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
  // NaN or infinity would plan nonsense pieces; they are no valid duration.
  if (!std::isfinite(duration) || duration <= 0.0) {
    throw UserError(QStringLiteral("无法解析有效时长"));
  }
  return duration;
}

void media_to_wav16k_mono(const QString& media_path, const QString& wav_out,
                          const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QStringLiteral("找不到 ffmpeg"));
  }
  ChildOptions options;
  options.target = wav_out;
  watch_progress_blocks(options);
  const ChildResult result = _run_checked(
      {*tools.ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), _safe_path_arg(media_path),
       QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
       QStringLiteral("16000"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
       QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-progress"),
       QStringLiteral("pipe:1"), QStringLiteral("-nostats"), _safe_path_arg(wav_out)},
      control, options);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text, QStringLiteral("ffmpeg 转 WAV 失败")));
  }
}

void media_to_wav16k_mono_stream(const QString& media_path,
                                 const std::function<void(QByteArrayView)>& sink,
                                 const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QStringLiteral("找不到 ffmpeg"));
  }
  const ChildOptions options = streamed_to(sink);
  const ChildResult result = _run_checked(
      {*tools.ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-i"), _safe_path_arg(media_path),
       QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
       QStringLiteral("16000"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
       QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
       QStringLiteral("wav"), QStringLiteral("pipe:1")},
      control, options);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text, QStringLiteral("ffmpeg 转 WAV 失败")));
  }
}

PieceCheck _check_cut_piece(std::optional<qint64> muxed_packets, const QString& written,
                            double planned_seconds) {
  const qint64 packets = muxed_packets.value_or(-1);
  if (packets >= 0 && packets <= 1 && planned_seconds < kTooShortPieceSeconds) {
    return PieceCheck::TooShort;
  }
  return packets > 0 && _ensure_valid_output(written) ? PieceCheck::Whole : PieceCheck::Invalid;
}

bool _writes_onto_source(const QString& src, const QString& dst) {
  // The lexically cleaned spelling too: "dir/link/../a.mp3" is refused when
  // either reading of it is the source.
  const QString dst_cleaned = QDir::cleanPath(QFileInfo(dst).absoluteFilePath());
  return is_same_file(src, dst) || is_same_file(src, dst_cleaned);
}

namespace {

// What one cut child left: the piece, under its real name or skipped as too
// short, or the reason there is none (its temporary removed).
struct CutAttempt {
  std::optional<CutResult> result;
  QString reason;
};

CutAttempt settle_cut_attempt(const ChildResult& result, const QString& ffmpeg,
                              const QString& temporary, const QString& dst,
                              double planned_seconds, const ChildControl& control) {
  const FfmpegLog log = read_ffmpeg_log(result.stderr_text);
  QString reason;
  if (result.crash_signal != 0) {
    reason = crash_reason(ffmpeg, result.crash_signal);
  } else if (result.exit_code != 0) {
    reason = plain_reason(ChildTask::WriteMedia,
                          _short_err(ffmpeg_failure_reason(result.stderr_text)));
  } else if (!log.error_lines.isEmpty()) {
    // ffmpeg 5.1 exits 0 after "Error writing trailer … No space left on device".
    reason = plain_reason(ChildTask::WriteMedia,
                          _short_err(log.error_lines.join(QLatin1Char('\n'))));
  } else {
    switch (_check_cut_piece(log.muxed_packets, temporary, planned_seconds)) {
      case PieceCheck::Whole: {
        const double planned[] = {planned_seconds};
        if (!pieces_hold_content({temporary}, planned, control).front()) {
          // Another way of cutting reads the same damaged data.
          _remove_if_exists(temporary);
          return {CutResult::Undecodable, {}};
        }
        commit_temporary(temporary, dst);
        return {CutResult::Written, {}};
      }
      case PieceCheck::TooShort:
        _remove_if_exists(temporary);
        return {CutResult::SkippedTooShort, {}};
      case PieceCheck::Invalid:
        reason = QStringLiteral("输出文件无效");
        break;
    }
  }
  _remove_if_exists(temporary);
  return {std::nullopt, reason};
}

// The ffmpeg that cuts `src` into `dst`, with the folders of `dst` made.
// Throws when there is none, and when `dst` is the source: writing onto it
// would destroy it, and the clean-up of a failed cut would then remove it.
QString ready_for_cut(const QString& src, const QString& dst) {
  const std::optional<QString> ffmpeg = get_ff_paths().ffmpeg;
  if (!ffmpeg) {
    throw UserError(QStringLiteral("找不到 ffmpeg"));
  }
  make_parent_dirs(dst);
  if (_writes_onto_source(src, dst)) {
    throw UserError(QStringLiteral("输出文件与源文件相同: ") + dst);
  }
  return *ffmpeg;
}

// Runs one cut child writing `temporary`, judged by its progress reports.
// Not started, refused at shutdown, stopped or hung: the temporary file is
// removed and the error passes on, still with no piece.
ChildResult run_cut_child(const QStringList& command, const ChildControl& control,
                          const QString& temporary) {
  ChildOptions options;
  options.target = temporary;
  watch_progress_blocks(options);
  try {
    return _run_checked(command, control, options);
  } catch (const UserError&) {
    _remove_if_exists(temporary);
    throw;
  }
}

}  // namespace

QStringList lead_in_args(LeadIn lead_in) {
  if (lead_in == LeadIn::Hidden) {
    return {};
  }
  return {QStringLiteral("-avoid_negative_ts"), QStringLiteral("1")};
}

CutResult run_ffmpeg_cut(const QString& src, const QString& dst, double ss, double to,
                         const ChildControl& control, LeadIn lead_in) {
  const QString ffmpeg = ready_for_cut(src, dst);
  // The piece is written under a temporary name and takes its real name only
  // once it is known to be whole, so that neither a failure nor a kill can
  // leave a truncated piece that looks finished.
  const QString temporary = temporary_path_for(dst);
  const QStringList head = QStringList{ffmpeg} + ffmpeg_log_args() +
                           QStringList{QStringLiteral("-y"), QStringLiteral("-ss"),
                                       format_ffmpeg_time(ss), QStringLiteral("-to"),
                                       format_ffmpeg_time(to), QStringLiteral("-i"),
                                       _safe_path_arg(src)};
  // The progress report on standard output shows that a long cut still moves.
  QStringList tail = lead_in_args(lead_in);
  tail << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
       << _safe_path_arg(temporary);
  const CutStrategy strategies[] = {
      {QStringLiteral("方案1(copy+map0)失败"),
       {QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-map"), QStringLiteral("0")}},
      {QStringLiteral("方案2(copy自动映射)失败"), {QStringLiteral("-c"), QStringLiteral("copy")}},
      {QStringLiteral("方案3(重编码兜底)失败"), {}},
  };
  QStringList failures;
  for (const CutStrategy& strategy : strategies) {
    const ChildResult result = run_cut_child(head + strategy.codec_args + tail, control, temporary);
    const CutAttempt attempt = settle_cut_attempt(result, ffmpeg, temporary, dst, to - ss, control);
    if (attempt.result) {
      return *attempt.result;
    }
    failures << strategy.label + QStringLiteral(": ") + attempt.reason;
  }
  throw UserError(failures.join(QStringLiteral("；")));
}

namespace {

// Encoders that the target's container holds, visually lossless at a speed
// that keeps a short piece quick.
QStringList reencode_codec_args(const QString& dst) {
  const QString extension = QFileInfo(dst).suffix().toLower();
  if (extension == QLatin1String("webm")) {
    return {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-crf"),
            QStringLiteral("24"), QStringLiteral("-b:v"), QStringLiteral("0"),
            QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-cpu-used"),
            QStringLiteral("8"), QStringLiteral("-c:a"), QStringLiteral("libopus")};
  }
  if (extension == QLatin1String("ogv") || extension == QLatin1String("ogg")) {
    return {QStringLiteral("-c:v"), QStringLiteral("libtheora"), QStringLiteral("-q:v"),
            QStringLiteral("9"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")};
  }
  return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
          QStringLiteral("18"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
          QStringLiteral("192k")};
}

}  // namespace

CutResult run_ffmpeg_reencode_cut(const QString& src, const QString& dst, double ss, double to,
                                  const ChildControl& control) {
  const QString ffmpeg = ready_for_cut(src, dst);
  const QString temporary = temporary_path_for(dst);
  // "-ss" before the input seeks to the keyframe before it and then decodes
  // up to the exact time; "-t" on the output ends the piece after its length.
  const QStringList command =
      QStringList{ffmpeg} + ffmpeg_log_args() +
      QStringList{QStringLiteral("-y"), QStringLiteral("-ss"), format_ffmpeg_time(ss),
                  QStringLiteral("-i"), _safe_path_arg(src), QStringLiteral("-map"),
                  QStringLiteral("0:V"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                  QStringLiteral("-t"), format_ffmpeg_time(to - ss)} +
      reencode_codec_args(dst) +
      QStringList{QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
                  _safe_path_arg(temporary)};
  const ChildResult result = run_cut_child(command, control, temporary);
  const CutAttempt attempt = settle_cut_attempt(result, ffmpeg, temporary, dst, to - ss, control);
  if (attempt.result) {
    return *attempt.result;
  }
  throw UserError(QStringLiteral("重新编码失败: ") + attempt.reason);
}

}  // namespace mediasplit
