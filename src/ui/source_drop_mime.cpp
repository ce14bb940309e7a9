// Takes a drop's local file URLs, or parses its text payload, into paths.
#include "ui/source_drop_mime.h"

#include <QMimeData>
#include <QUrl>

namespace mediasplit {

QStringList dropped_paths(const QMimeData& mime) {
  if (mime.hasUrls()) {
    QStringList paths;
    for (const QUrl& url : mime.urls()) {
      if (url.isLocalFile()) {
        paths.append(url.toLocalFile());
      }
    }
    return paths;
  }
  if (mime.hasText()) {
    return _parse_dnd_paths(mime.text());
  }
  return {};
}

bool carries_paths(const QMimeData& mime) { return mime.hasUrls() || mime.hasText(); }

}  // namespace mediasplit
