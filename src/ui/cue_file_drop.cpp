// Reads the one local file a drop names, from its URLs or its text's first line.
#include "ui/cue_file_drop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ui/source_drop_mime.h"

namespace mediasplit {

namespace {

// "file:///a/b%20c.srt" → "/a/b c.srt"; anything else is kept as it is.
QString local_path(const QString& text) {
  if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(text);
    return url.isLocalFile() ? url.toLocalFile() : QString();
  }
  return text;
}

}  // namespace

QString dropped_cue_file(const QMimeData& mime) {
  if (mime.hasUrls()) {
    for (const QUrl& url : mime.urls()) {
      if (url.isLocalFile()) {
        return url.toLocalFile();
      }
    }
    return {};
  }
  if (!mime.hasText()) {
    return {};
  }
  QString line;
  for (const QString& candidate : mime.text().split(QLatin1Char('\n'))) {
    line = candidate.trimmed();
    if (!line.isEmpty()) {
      break;
    }
  }
  const QString whole = local_path(line);
  if (whole.isEmpty() || QFileInfo(whole).isFile()) {
    return whole;
  }
  // A payload in list form ("{a b.srt}"): its first element.
  const QStringList listed = _parse_dnd_paths(line);
  return listed.isEmpty() ? whole : local_path(listed.first());
}

}  // namespace mediasplit
