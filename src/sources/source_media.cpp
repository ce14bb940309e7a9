// The media extensions, and whether a path has one of them.
#include "media/path_names.h"
#include "sources/source_paths.h"

namespace mediasplit {

QStringList _media_exts() {
  // Audio first, then video; compared in lower case.
  static const QStringList exts = {
      QStringLiteral(".mp3"),  QStringLiteral(".wav"),  QStringLiteral(".ogg"),
      QStringLiteral(".flac"), QStringLiteral(".m4a"),  QStringLiteral(".aac"),
      QStringLiteral(".wma"),  QStringLiteral(".aiff"), QStringLiteral(".aif"),
      QStringLiteral(".ac3"),  QStringLiteral(".opus"), QStringLiteral(".mka"),
      QStringLiteral(".amr"),  QStringLiteral(".caf"),  QStringLiteral(".mp4"),
      QStringLiteral(".mkv"),  QStringLiteral(".mov"),  QStringLiteral(".avi"),
      QStringLiteral(".wmv"),  QStringLiteral(".m4v"),  QStringLiteral(".ts"),
      QStringLiteral(".webm"), QStringLiteral(".mpg"),  QStringLiteral(".mpeg"),
      QStringLiteral(".m2ts"), QStringLiteral(".mts"),  QStringLiteral(".3gp"),
      QStringLiteral(".3g2"),  QStringLiteral(".vob"),
  };
  return exts;
}

bool _is_media(const QString& path) {
  static const QSet<QString> exts = [] {
    const QStringList list = _media_exts();
    return QSet<QString>(list.begin(), list.end());
  }();
  // Both separators count, so Windows paths work on every platform.
  const QString ext = path_extension(path, PlatformStyle::Windows).toString().toLower();
  return !ext.isEmpty() && exts.contains(ext);
}

}  // namespace mediasplit
