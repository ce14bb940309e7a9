// Plain Chinese meanings of the errors FFmpeg's tools print.
#include "media/plain_reason.h"

namespace mediasplit {

QString plain_reason(ChildTask task, const QString& child_text) {
  const QString text = child_text.trimmed();
  // The system's own error texts (strerror) as the tools print them.
  if (text.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
      text.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive)) {
    return QStringLiteral("磁盘空间不足: ") + text;
  }
  if (task == ChildTask::WriteMedia &&
      (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive) ||
       text.contains(QLatin1String("Read-only file system"), Qt::CaseInsensitive))) {
    return QStringLiteral("没有写入权限: ") + text;
  }
  if (task == ChildTask::ReadMedia) {
    return QStringLiteral("无法读取媒体信息（文件可能损坏或不是音视频文件）: ") + text;
  }
  return text;
}

}  // namespace mediasplit
