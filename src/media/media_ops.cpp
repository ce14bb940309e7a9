#include "media/media_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "media/child_registry.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mediasplit {

namespace {

// Child output as text in the system's encoding, every line end as "\n".
QString decode_output(const QByteArray& bytes) {
  QString text = QString::fromLocal8Bit(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// A decimal as ffprobe writes it, read the same under every locale.
std::optional<double> parse_decimal(const QString& text) {
  QByteArray bytes = text.trimmed().toUtf8();
  if (bytes.startsWith('+')) {
    bytes.remove(0, 1);
  }
  double value = 0.0;
  const char* end = bytes.constData() + bytes.size();
  const auto [ptr, ec] = std::from_chars(bytes.constData(), end, value);
  if (bytes.isEmpty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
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

ChildResult _run_checked(const QStringList& cmd, const ChildControl& control,
                         const QString& target) {
  ChildRegistry* children = control.children;
  if (cmd.isEmpty()) {
    throw UserError(QStringLiteral("没有要运行的程序"));
  }
  if (children != nullptr && children->closed()) {
    throw UserError(QStringLiteral("程序正在退出，不再启动 ") + QFileInfo(cmd.first()).fileName());
  }
  QProcess process;
  process.setProgram(cmd.first());
  process.setArguments(cmd.mid(1));
  // No prompt of a child may wait for our input.
  process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
  process.setCreateProcessArgumentsModifier(_win_no_window_options());
#else
  // A process group of its own: a Ctrl+C typed in the terminal reaches only
  // us, and we decide how a stop ends (the piece being cut finishes).
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    throw UserError(process.errorString());
  }
  const qint64 pid = process.processId();
  if (children != nullptr && !children->add(pid, target)) {
    // Closed between the check and the start: this child must not write on.
    process.kill();
    process.waitForFinished(-1);
    if (!target.isEmpty()) {
      _remove_if_exists(target);
    }
    throw UserError(QStringLiteral("程序正在退出，不再启动 ") + QFileInfo(cmd.first()).fileName());
  }
  // Waiting keeps reading both pipes into QProcess's buffers, so a child
  // flooding either of them never stalls.
  process.waitForFinished(-1);
  if (children != nullptr) {
    children->remove(pid);
    if (children->closed() && !target.isEmpty()) {
      _remove_if_exists(target);
    }
  }

  ChildResult result;
  result.stdout_text = decode_output(process.readAllStandardOutput());
  result.stderr_text = decode_output(process.readAllStandardError());
  if (process.exitStatus() == QProcess::NormalExit) {
    result.exit_code = process.exitCode();
  } else {
    // Killed or crashed: never reported as success.
    result.exit_code = process.exitCode() != 0 ? -std::abs(process.exitCode()) : -1;
  }
  return result;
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
      _run_checked({*tools.ffprobe, QStringLiteral("-v"), QStringLiteral("quiet"),
                    QStringLiteral("-print_format"), QStringLiteral("json"),
                    QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                    _safe_path_arg(path)},
                   control);
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text, QStringLiteral("ffprobe 返回非零")));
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
  const ChildResult result = _run_checked(
      {*tools.ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), _safe_path_arg(media_path),
       QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
       QStringLiteral("16000"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
       QStringLiteral("-loglevel"), QStringLiteral("error"), _safe_path_arg(wav_out)},
      control, wav_out);
  if (result.exit_code != 0) {
    throw UserError(stripped_or(result.stderr_text, QStringLiteral("ffmpeg 转 WAV 失败")));
  }
}

CutResult run_ffmpeg_cut(const QString& src, const QString& dst, double ss, double to,
                         const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QStringLiteral("找不到 ffmpeg"));
  }
  make_parent_dirs(dst);
  // Writing onto the source would destroy it, and the clean-up of a failed
  // cut would then remove it. Compared once the target's folders exist, so
  // that links and ".." resolve.
  const QString src_file = QFileInfo(src).canonicalFilePath();
  const QString dst_cleaned = QDir::cleanPath(QFileInfo(dst).absoluteFilePath());
  if (!src_file.isEmpty() && (src_file == QFileInfo(dst).canonicalFilePath() ||
                              src_file == QFileInfo(dst_cleaned).canonicalFilePath())) {
    throw UserError(QStringLiteral("输出文件与源文件相同: ") + dst);
  }

  const QStringList head = {*tools.ffmpeg,        QStringLiteral("-y"),
                            QStringLiteral("-ss"), format_ffmpeg_time(ss),
                            QStringLiteral("-to"), format_ffmpeg_time(to),
                            QStringLiteral("-i"),  _safe_path_arg(src)};
  const QStringList tail = {QStringLiteral("-avoid_negative_ts"), QStringLiteral("1"),
                            _safe_path_arg(dst)};
  const CutStrategy strategies[] = {
      {QStringLiteral("方案1(copy+map0)失败"),
       {QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-map"), QStringLiteral("0")}},
      {QStringLiteral("方案2(copy自动映射)失败"), {QStringLiteral("-c"), QStringLiteral("copy")}},
      {QStringLiteral("方案3(重编码兜底)失败"), {}},
  };

  QStringList failures;
  for (const CutStrategy& strategy : strategies) {
    ChildResult result;
    try {
      result = _run_checked(head + strategy.codec_args + tail, control, dst);
    } catch (const UserError&) {
      // Not started (or refused at shutdown): still no half-written piece.
      _remove_if_exists(dst);
      throw;
    }
    if (result.exit_code == 0) {
      if (_ensure_valid_output(dst)) {
        return CutResult::Written;
      }
      _remove_if_exists(dst);
      failures << strategy.label + QStringLiteral(": 输出文件无效");
    } else {
      failures << strategy.label + QStringLiteral(": ") + _short_err(result.stderr_text);
    }
  }
  _remove_if_exists(dst);
  throw UserError(failures.join(QStringLiteral("；")));
}

}  // namespace mediasplit
