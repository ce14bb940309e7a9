// Normalises gathered paths as text, by Posix or Windows rules, without touching the disk.
#include "sources/source_paths.h"

namespace mediasplit {

// Purely textual, like the path rules of the platform's own path library:
// nothing on disk is consulted and links are not resolved.
QString normalize_source_path(const QString& path, PlatformStyle style) {
  const bool windows = style == PlatformStyle::Windows;
  const QChar sep = windows ? QLatin1Char('\\') : QLatin1Char('/');
  QString text = path;
  if (windows) {
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
  }
  if (text.isEmpty()) {
    return QStringLiteral(".");
  }

  // Prefix: a drive ("C:") on Windows, then the root separators. Exactly two
  // leading separators mark a network path and stay; more collapse into one.
  QString prefix;
  qsizetype pos = 0;
  if (windows && text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter()) {
    prefix = text.left(2);
    pos = 2;
  }
  qsizetype seps = 0;
  while (pos + seps < text.size() && text.at(pos + seps) == sep) {
    ++seps;
  }
  const bool absolute = seps > 0;
  if (seps == 2 && prefix.isEmpty()) {
    prefix += QString(2, sep);
  } else if (absolute) {
    prefix += sep;
  }
  pos += seps;

  QStringList parts;
  for (const QStringView part : QStringView(text).mid(pos).split(sep, Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) {
      continue;
    }
    if (part == QLatin1String("..")) {
      if (!parts.isEmpty() && parts.last() != QLatin1String("..")) {
        parts.removeLast();
        continue;
      }
      if (absolute) {
        continue;  // nothing above the root
      }
    }
    parts.append(part.toString());
  }
  const QString joined = parts.join(sep);
  if (prefix.isEmpty() && joined.isEmpty()) {
    return QStringLiteral(".");
  }
  return prefix + joined;
}

}  // namespace mediasplit
