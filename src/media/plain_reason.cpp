// Plain Chinese meanings of the errors FFmpeg's tools print.
#include "media/plain_reason.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace mediasplit {

namespace {

// A failed read's last line names the file and what was wrong with it; the
// lines before are the demuxer's attempts. Their "[mp3 @ 0x55…] " tags
// differ from run to run and say nothing to the user.
QString reading_line(const QString& child_text) {
  static const QRegularExpression address_tag(
      QStringLiteral(R"(\[[^\]\[]* @ 0x[0-9a-fA-F]+\]\s*)"));
  const QStringList lines = child_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    const QString kept = QString(*line).remove(address_tag).trimmed();
    if (!kept.isEmpty()) {
      return kept;
    }
  }
  return child_text.trimmed();
}

}  // namespace

QString plain_reason(ChildTask task, const QString& child_text) {
  const QString text =
      task == ChildTask::ReadMedia ? reading_line(child_text) : child_text.trimmed();
  // The system's own error texts (strerror) as the tools print them.
  if (text.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
      text.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive)) {
    return QCoreApplication::translate("Media", "磁盘空间不足: ") + text;
  }
  if (task == ChildTask::WriteMedia &&
      (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive) ||
       text.contains(QLatin1String("Read-only file system"), Qt::CaseInsensitive))) {
    return QCoreApplication::translate("Media", "没有写入权限: ") + text;
  }
  if (task == ChildTask::ReadMedia) {
    return QCoreApplication::translate("Media",
                                       "无法读取媒体信息（文件可能损坏或不是音视频文件）: ") +
           text;
  }
  return text;
}

}  // namespace mediasplit
