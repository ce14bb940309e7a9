#include "sources/source_paths.h"

namespace mediasplit {

QStringList _media_exts() {
  // Audio first, then video; compared in lower case.
  static const QStringList exts = {
      QStringLiteral(".mp3"),  QStringLiteral(".wav"),  QStringLiteral(".ogg"),
      QStringLiteral(".flac"), QStringLiteral(".m4a"),  QStringLiteral(".aac"),
      QStringLiteral(".wma"),  QStringLiteral(".aiff"), QStringLiteral(".aif"),
      QStringLiteral(".ac3"),  QStringLiteral(".opus"), QStringLiteral(".mka"),
      QStringLiteral(".amr"),  QStringLiteral(".caf"),
      QStringLiteral(".mp4"),  QStringLiteral(".mkv"),  QStringLiteral(".mov"),
      QStringLiteral(".avi"),  QStringLiteral(".wmv"),  QStringLiteral(".m4v"),
      QStringLiteral(".ts"),   QStringLiteral(".webm"), QStringLiteral(".mpg"),
      QStringLiteral(".mpeg"), QStringLiteral(".m2ts"), QStringLiteral(".mts"),
      QStringLiteral(".3gp"),  QStringLiteral(".3g2"),  QStringLiteral(".vob"),
  };
  return exts;
}

namespace {

// The extension of the last component: from its last dot on, but only when a
// character other than a dot stands before that dot (".mp3" and "..mp3" have
// none). Both separators count, so Windows paths work on every platform.
QString extension_of(const QString& path) {
  const qsizetype name_start =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot <= name_start) {
    return {};
  }
  for (qsizetype i = name_start; i < dot; ++i) {
    if (path.at(i) != QLatin1Char('.')) {
      return path.mid(dot).toLower();
    }
  }
  return {};
}

}  // namespace

bool _is_media(const QString& path) {
  static const QSet<QString> exts = [] {
    const QStringList list = _media_exts();
    return QSet<QString>(list.begin(), list.end());
  }();
  const QString ext = extension_of(path);
  return !ext.isEmpty() && exts.contains(ext);
}

}  // namespace mediasplit
