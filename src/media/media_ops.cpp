// Probes durations, converts to WAV and cuts single pieces with ffmpeg, checking each output.
#include "media/media_ops.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>

#include "media/cover_picture.h"
#include "media/decoder_messages.h"
#include "media/ffmpeg_log.h"
#include "media/keyframes.h"
#include "media/media_ops_p.h"
#include "media/mp3_copy.h"
#include "media/number_text.h"
#include "media/path_names.h"
#include "media/piece_look.h"
#include "media/plain_reason.h"
#include "media/same_file.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "container/mp4_picture_end.h"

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
    throw UserError(QCoreApplication::translate("Media", "时长不是数字: ") + value.toString());
  }
  const QString shown = value.isNull() ? QStringLiteral("null")
                        : value.isBool()
                            ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                            : QCoreApplication::translate("Media", "非数字的值");
  throw UserError(QCoreApplication::translate("Media", "时长不是数字: ") + shown);
}

// A tag of `object` by its name in any case (Matroska "DURATION", MP4 "encoder").
QString tag_of(const QJsonObject& object, QLatin1StringView name) {
  const QJsonObject tags = object.value(QStringLiteral("tags")).toObject();
  for (auto tag = tags.begin(); tag != tags.end(); ++tag) {
    if (tag.key().compare(name, Qt::CaseInsensitive) == 0) {
      return tag.value().toString();
    }
  }
  return {};
}

// The length from the start time, where the container gave the end of its
// streams as its duration: FFmpeg writes an MP4 or a Matroska file whose
// timestamps start at 10 s so that it probes as 30 s long. A stream's end
// is its start plus its duration or, in a Matroska file FFmpeg wrote, its
// DURATION tag, which that writer counts from 0.
double content_duration(double duration, const QJsonObject& top) {
  const QJsonObject format = top.value(QStringLiteral("format")).toObject();
  const std::optional<double> start =
      read_number(format.value(QStringLiteral("start_time")).toString());
  if (!start || *start <= 0.0) {
    return duration;
  }
  const bool tags_are_ends = tag_of(format, QLatin1StringView("encoder")).startsWith(u"Lavf");
  std::optional<double> last_end;
  for (const QJsonValue& value : top.value(QStringLiteral("streams")).toArray()) {
    const QJsonObject stream = value.toObject();
    if (stream.value(QStringLiteral("disposition"))
            .toObject()
            .value(QStringLiteral("attached_pic"))
            .toInt() != 0) {
      continue;
    }
    std::optional<double> end;
    const std::optional<double> stream_start =
        read_number(stream.value(QStringLiteral("start_time")).toString());
    const std::optional<double> stream_length =
        read_number(stream.value(QStringLiteral("duration")).toString());
    if (stream_start && stream_length) {
      end = *stream_start + *stream_length;
    } else if (const QStringList parts = tag_of(stream, QLatin1StringView("duration")).split(u':');
               tags_are_ends && parts.size() == 3) {
      end = parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
    }
    if (end) {
      last_end = std::max(last_end.value_or(*end), *end);
    }
  }
  constexpr double kSlack = 0.001;  // the rounding of the container's clock
  if (last_end && *last_end - *start > 0.0 && *last_end - *start < duration - kSlack) {
    return *last_end - *start;
  }
  return duration;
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

QString safe_path_arg(const QString& path) {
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
    throw UserError(QCoreApplication::translate("Media", "找不到 ffprobe"));
  }
  const ChildResult result = _run_checked(
      {*tools.ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_entries"),
       QStringLiteral("format=duration,start_time:format_tags=encoder:"
                      "stream=start_time,duration:stream_tags=duration:"
                      "stream_disposition=attached_pic"),
       safe_path_arg(path)},
      control);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffprobe, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(plain_reason(
        ChildTask::ReadMedia,
        stripped_or(result.stderr_text, QCoreApplication::translate("Media", "ffprobe 返回非零"))));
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
  const double duration = duration_value(
      top.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
  // NaN or infinity would plan nonsense pieces; they are no valid duration.
  if (!std::isfinite(duration) || duration <= 0.0) {
    throw UserError(QCoreApplication::translate("Media", "无法解析有效时长"));
  }
  return content_duration(duration, top);
}

void media_to_wav16k_mono(const QString& media_path, const QString& wav_out,
                          const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QCoreApplication::translate("Media", "找不到 ffmpeg"));
  }
  ChildOptions options;
  options.target = wav_out;
  watch_progress_blocks(options);
  const ChildResult result = _run_checked(
      {*tools.ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), safe_path_arg(media_path),
       QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
       QStringLiteral("16000"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
       QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-progress"),
       QStringLiteral("pipe:1"), QStringLiteral("-nostats"), safe_path_arg(wav_out)},
      control, options);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text,
                                QCoreApplication::translate("Media", "ffmpeg 转 WAV 失败")));
  }
}

void media_to_wav16k_mono_stream(const QString& media_path,
                                 const std::function<void(QByteArrayView)>& sink,
                                 const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QCoreApplication::translate("Media", "找不到 ffmpeg"));
  }
  const ChildOptions options = streamed_to(sink);
  const ChildResult result = _run_checked(
      {*tools.ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-i"), safe_path_arg(media_path),
       QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
       QStringLiteral("16000"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
       QStringLiteral("-loglevel"), QStringLiteral("error"),
       // Into a pipe ffmpeg would write every packet (a few ms of sound) at
       // once, waking the reader each time: the stream then takes 1.4× as
       // long as the same conversion into a file. Its own buffer instead.
       QStringLiteral("-flush_packets"), QStringLiteral("0"), QStringLiteral("-f"),
       QStringLiteral("wav"), QStringLiteral("pipe:1")},
      control, options);
  if (result.crash_signal != 0) {
    throw UserError(crash_reason(*tools.ffmpeg, result.crash_signal));
  }
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text,
                                QCoreApplication::translate("Media", "ffmpeg 转 WAV 失败")));
  }
}

PieceCheck check_cut_piece(std::optional<qint64> muxed_packets, const QString& written,
                           double planned_seconds, double too_short_below) {
  const qint64 packets = muxed_packets.value_or(-1);
  if (packets >= 0 && packets <= 1 && planned_seconds < too_short_below) {
    return PieceCheck::TooShort;
  }
  return packets > 0 && _ensure_valid_output(written) ? PieceCheck::Whole : PieceCheck::Invalid;
}

bool writes_onto_source(const QString& src, const QString& dst) {
  // The lexically cleaned spelling too: "dir/link/../a.mp3" is refused when
  // either reading of it is the source.
  const QString dst_cleaned = QDir::cleanPath(QFileInfo(dst).absoluteFilePath());
  return is_same_file(src, dst) || (dst_cleaned != dst && is_same_file(src, dst_cleaned));
}

namespace {

// What one cut child left: the piece, under its real name or skipped as too
// short, or the reason there is none (its temporary removed).
struct CutAttempt {
  std::optional<CutResult> result;
  QString reason;
};

// How a cut's error lines are read: every one fails a copy; a re-encode is
// judged by what it wrote, so its decoders' complaints do not count.
enum class ErrorLines { All, WrittenOnly };

CutAttempt settle_cut_attempt(const ChildResult& result, const QString& ffmpeg,
                              const QString& temporary, const QString& dst, double planned_seconds,
                              const ChildControl& control, ErrorLines counted = ErrorLines::All,
                              qint64 priming_packets = 0) {
  FfmpegLog log = read_ffmpeg_log(result.stderr_text);
  if (log.muxed_packets) {
    // Packets that only prime the decoder hold nothing of the piece.
    log.muxed_packets = own_mp3_packets(*log.muxed_packets, priming_packets);
  }
  if (counted == ErrorLines::WrittenOnly) {
    log.error_lines = without_decoder_messages(log.error_lines, log.input_stream_codecs);
  }
  if (log.muxed_video_packets == 0 && planned_seconds < kTooShortPieceSeconds) {
    // A video piece shorter than a frame that no picture starts in can't
    // hold one: too short, not a piece of sound alone.
    log.muxed_packets = 0;
  }
  QString reason;
  if (result.crash_signal != 0) {
    reason = crash_reason(ffmpeg, result.crash_signal);
  } else if (result.exit_code != 0) {
    reason = plain_reason(
        ChildTask::WriteMedia,
        _short_err(log.error_lines.isEmpty() ? ffmpeg_failure_reason(result.stderr_text)
                                             : log.error_lines.join(QLatin1Char('\n'))));
  } else if (!log.error_lines.isEmpty()) {
    // ffmpeg 5.1 exits 0 after "Error writing trailer … No space left on device".
    reason =
        plain_reason(ChildTask::WriteMedia, _short_err(log.error_lines.join(QLatin1Char('\n'))));
  } else {
    switch (check_cut_piece(log.muxed_packets, temporary, planned_seconds)) {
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
        reason = QCoreApplication::translate("Media", "输出文件无效");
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
    throw UserError(QCoreApplication::translate("Media", "找不到 ffmpeg"));
  }
  make_parent_dirs(dst);
  if (writes_onto_source(src, dst)) {
    throw UserError(QCoreApplication::translate("Media", "输出文件与源文件相同: ") + dst);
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

bool lists_attached_picture(const QString& stderr_text) {
  static const QRegularExpression cover(
      QStringLiteral("Stream #\\d+:\\d+.*\\(attached pic\\)\\s*$"),
      QRegularExpression::MultilineOption);
  return cover.match(stderr_text).hasMatch();
}

QStringList without_timestamp_shift(QStringList command) {
  const QStringList shift = lead_in_args(LeadIn::Shown);
  for (qsizetype at = command.indexOf(shift.front()); at >= 0 && at + 1 < command.size();
       at = command.indexOf(shift.front(), at)) {
    if (command[at + 1] == shift[1]) {
      command.remove(at, 2);
    } else {
      ++at;
    }
  }
  return command;
}

bool ends_picture_by_decode_delay(const QString& src, LeadIn lead_in) {
  return lead_in == LeadIn::Shown && !is_audio_container(src);
}

bool end_copied_picture(const QString& written, LeadIn lead_in, double from, double end) {
  return lead_in != LeadIn::Hidden ||
         container::end_mp4_picture_at(QFile::encodeName(written).toStdString(), end - from);
}

std::optional<double> video_copy_end(std::optional<double> decode_delay, double from, double end) {
  // Below the keyframe's decode time also once written with three decimals.
  constexpr double kRounding = 0.001;
  if (!decode_delay || end - *decode_delay - kRounding <= from) {
    return std::nullopt;
  }
  return end - *decode_delay - kRounding;
}

QStringList split_copy_maps(int video_input) {
  return {QStringLiteral("-map"), QString::number(video_input),
          QStringLiteral("-map"), QStringLiteral("-%1:a").arg(video_input),
          QStringLiteral("-map"), QStringLiteral("%1:a?").arg(video_input + 1)};
}

CutResult run_ffmpeg_cut(const QString& src, const QString& dst, double ss, double to,
                         const ChildControl& control, LeadIn lead_in, std::optional<double> seek,
                         std::optional<double> frame_lead) {
  const QString ffmpeg = ready_for_cut(src, dst);
  // The piece is written under a temporary name and takes its real name only
  // once it is known to be whole, so that neither a failure nor a kill can
  // leave a truncated piece that looks finished.
  const QString temporary = temporary_path_for(dst);
  QStringList head = QStringList{ffmpeg} + ffmpeg_log_args() + QStringList{QStringLiteral("-y")};
  QStringList all_streams{QStringLiteral("-map"), QStringLiteral("0")};
  std::optional<PictureInputEnd> picture_end;
  if (frame_lead) {
    // A demuxer that seeks by page lands up to a page early and leaves the
    // packets there without times, so that a copy would keep them all: the
    // input seeks further back, the output drops every packet that ends
    // before the start and keeps the one that holds it.
    // From the first frame on, nothing is dropped: the first packets may
    // lie before zero, where the codec's priming is.
    constexpr double kPageLead = 3.0;
    const double page_seek = std::max(0.0, ss - kPageLead);
    const double drop_before = ss - page_seek - *frame_lead + 1e-4;
    if (page_seek > 0.0) {
      head << QStringLiteral("-ss") << QString::number(page_seek, 'f', 6);
    }
    head << QStringLiteral("-i") << safe_path_arg(src);
    if (drop_before > 0.0) {
      head << QStringLiteral("-ss") << QString::number(drop_before, 'f', 6);
    }
    head << QStringLiteral("-to") << QString::number(to - page_seek, 'f', 6);
  } else {
    const double from = seek.value_or(ss);
    std::optional<double> video_end =
        ends_picture_by_decode_delay(src, lead_in)
            ? video_copy_end(video_decode_delay(src, control), from, to)
            : std::nullopt;
    if (video_end) {
      // Where the packets tell it, the picture's input ends after the last
      // frame that plays before the end, which the delay alone can miss.
      picture_end = picture_input_end(src, to, control);
      if (picture_end && picture_end->to > from) {
        video_end = picture_end->to;
      }
    }
    if (video_end) {
      head << QStringLiteral("-ss") << format_ffmpeg_time(from) << QStringLiteral("-to")
           << format_ffmpeg_time(*video_end) << QStringLiteral("-i") << safe_path_arg(src);
      all_streams = split_copy_maps(0);
    }
    head << QStringLiteral("-ss") << format_ffmpeg_time(from) << QStringLiteral("-to")
         << format_ffmpeg_time(to) << QStringLiteral("-i") << safe_path_arg(src);
  }
  // An MP3 copy takes the frames that prime the decoder, and its LAME
  // header then trims it to the planned samples.
  const std::optional<Mp3Grid> mp3 =
      frame_lead || seek ? std::nullopt : trimmable_mp3_copy(src, dst);
  const Mp3Copy mp3_copy = mp3 ? plan_mp3_copy(*mp3, ss, to) : Mp3Copy{};
  QStringList copy_head = head;
  if (mp3) {
    copy_head = QStringList{ffmpeg} + ffmpeg_log_args() + QStringList{QStringLiteral("-y")} +
                mp3_copy_input(*mp3, mp3_copy.first_frame, mp3_copy.last_frame, src);
  }
  // The progress report on standard output shows that a long cut still moves.
  QStringList tail = lead_in_args(lead_in);
  tail << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
       << safe_path_arg(temporary);
  const CutStrategy strategies[] = {
      {QCoreApplication::translate("Media", "方案1(copy+map0)失败"),
       QStringList{QStringLiteral("-c"), QStringLiteral("copy")} + all_streams},
      {QCoreApplication::translate("Media", "方案2(copy自动映射)失败"),
       {QStringLiteral("-c"), QStringLiteral("copy")}},
      {QCoreApplication::translate("Media", "方案3(重编码兜底)失败"), {}},
  };
  const bool cover = lead_in == LeadIn::Shown && header_shows_cover(src);
  QStringList failures;
  for (const CutStrategy& strategy : strategies) {
    const bool copies = !strategy.codec_args.isEmpty();
    const QStringList command = (copies ? copy_head : head) + strategy.codec_args + tail;
    const auto run = [&](const QStringList& arguments) {
      return run_cut_child(arguments, control, temporary);
    };
    ChildResult result =
        lead_in == LeadIn::Shown ? run_copy_for_cover(command, cover, run) : run(command);
    if (mp3 && copies && result.exit_code == 0) {
      trim_mp3_piece(temporary, *mp3, mp3_copy);
    }
    if (copies && result.exit_code == 0 && !frame_lead) {
      end_copied_picture(temporary, lead_in, seek.value_or(ss), to);
      if (picture_end && picture_end->shows_after_end && control.judge != nullptr) {
        control.judge->shows_after_end(temporary);
      }
    }
    const CutAttempt attempt =
        settle_cut_attempt(result, ffmpeg, temporary, dst, to - ss, control, ErrorLines::All,
                           mp3 && copies ? mp3_copy.priming_frames : 0);
    if (attempt.result) {
      return *attempt.result;
    }
    failures << strategy.label + QStringLiteral(": ") + attempt.reason;
  }
  throw UserError(failures.join(QCoreApplication::translate("Media", "；")));
}

namespace {

// Encoders that the target's container holds, visually lossless at a speed
// that keeps a short piece quick. H.264 and VP9 count time as the source
// does: on the grid of the frame rate, a frame that starts just before the
// end (its source's picture a little after its sound) would be rounded to
// the end and dropped.
QStringList reencode_codec_args(const QString& dst) {
  const QString extension = QFileInfo(dst).suffix().toLower();
  const QStringList source_times{QStringLiteral("-enc_time_base:v"), QStringLiteral("-1")};
  if (extension == QLatin1String("webm")) {
    return source_times + QStringList{QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"),
                                      QStringLiteral("-crf"),      QStringLiteral("24"),
                                      QStringLiteral("-b:v"),      QStringLiteral("0"),
                                      QStringLiteral("-deadline"), QStringLiteral("realtime"),
                                      QStringLiteral("-cpu-used"), QStringLiteral("8"),
                                      QStringLiteral("-c:a"),      QStringLiteral("libopus")};
  }
  if (extension == QLatin1String("ogv") || extension == QLatin1String("ogg")) {
    return {QStringLiteral("-c:v"), QStringLiteral("libtheora"), QStringLiteral("-q:v"),
            QStringLiteral("9"),    QStringLiteral("-c:a"),      QStringLiteral("libvorbis")};
  }
  return source_times + QStringList{QStringLiteral("-c:v"),    QStringLiteral("libx264"),
                                    QStringLiteral("-crf"),    QStringLiteral("18"),
                                    QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                    QStringLiteral("-c:a"),    QStringLiteral("aac"),
                                    QStringLiteral("-b:a"),    QStringLiteral("192k")};
}

}  // namespace

CutResult run_ffmpeg_reencode_cut(const QString& src, const QString& dst, double ss, double to,
                                  const ChildControl& control, std::optional<double> seek) {
  const QString ffmpeg = ready_for_cut(src, dst);
  const QString temporary = temporary_path_for(dst);
  // "-ss" before the input seeks to the keyframe before it and then decodes
  // up to the exact time; "-t" on the output ends the piece after its length.
  // An earlier seek leaves the rest of the way to an output "-ss".
  const double input_seek = std::min(ss, seek.value_or(ss));
  QStringList output_seek;
  if (format_ffmpeg_time(ss - input_seek) != format_ffmpeg_time(0.0)) {
    output_seek << QStringLiteral("-ss") << format_ffmpeg_time(ss - input_seek);
  }
  // Where the source's pictures start after its sound, the sound starts
  // with the first picture: the encoder's priming (one frame, not hidden
  // in Matroska or MPEG-TS) already plays before it.
  QStringList sound_trim;
  const std::optional<PictureGrid> grid = picture_grid(src, control);
  if (const std::optional<double> picture = grid ? first_picture_from(ss, *grid) : std::nullopt) {
    sound_trim
        << QStringLiteral("-af")
        << QStringLiteral("atrim=start=%1").arg(QString::number(*picture - input_seek, 'f', 6));
  }
  const QStringList command =
      QStringList{ffmpeg} + ffmpeg_log_args() +
      QStringList{QStringLiteral("-y"), QStringLiteral("-ss"), format_ffmpeg_time(input_seek),
                  QStringLiteral("-i"), safe_path_arg(src), QStringLiteral("-map"),
                  QStringLiteral("0:V"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                  // Each frame keeps its own time: MP4 would otherwise be
                  // made constant-rate, repeating frames of a variable-rate source.
                  QStringLiteral("-vsync"), QStringLiteral("vfr")} +
      output_seek + QStringList{QStringLiteral("-t"), format_ffmpeg_time(to - ss)} + sound_trim +
      reencode_codec_args(dst) +
      QStringList{QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
                  safe_path_arg(temporary)};
  const ChildResult result = run_cut_child(command, control, temporary);
  const CutAttempt attempt =
      settle_cut_attempt(result, ffmpeg, temporary, dst, to - ss, control, ErrorLines::WrittenOnly);
  if (attempt.result) {
    return *attempt.result;
  }
  throw UserError(QCoreApplication::translate("Media", "重新编码失败: ") + attempt.reason);
}

}  // namespace mediasplit
