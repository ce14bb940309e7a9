// Finds the file name and extension in a path by Posix or Windows rules.
#include "media/path_names.h"

#include <algorithm>

#include <QSet>

namespace mediasplit {

// A missing separator gives -1, so adding 1 turns it into 0, the start of the path. A path ending
// in a separator gives its own length, hence an empty name.
qsizetype file_name_start(QStringView path, PlatformStyle style) {
  qsizetype start = path.lastIndexOf(u'/') + 1;
  if (style == PlatformStyle::Windows) {
    start = std::max(start, path.lastIndexOf(u'\\') + 1);
    if (start == 0 && path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter()) {
      start = 2;
    }
  }
  return start;
}

QStringView file_name_extension(QStringView file_name) {
  const qsizetype dot = file_name.lastIndexOf(u'.');
  // Covers both no dot at all (-1) and a leading dot as the only one (0).
  if (dot <= 0) {
    return {};
  }
  // For "..txt" the last dot is at 1 with only a dot before it, so there is no extension; "a..txt"
  // gives ".txt".
  const bool only_dots_before =
      std::all_of(file_name.begin(), file_name.begin() + dot, [](QChar c) { return c == u'.'; });
  return only_dots_before ? QStringView() : file_name.sliced(dot);
}

QStringView path_extension(QStringView path, PlatformStyle style) {
  // The result is a view into `path`, valid only as long as the characters behind it.
  return file_name_extension(path.sliced(file_name_start(path, style)));
}

bool is_audio_container(QStringView path) {
  static const QSet<QString> audio = {
      QStringLiteral("mp3"), QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("m4a"),
      QStringLiteral("aac"), QStringLiteral("wma"),  QStringLiteral("aiff"), QStringLiteral("aif"),
      QStringLiteral("ac3"), QStringLiteral("opus"), QStringLiteral("mka"),  QStringLiteral("amr"),
      QStringLiteral("caf")};
  // mid(1) drops the dot and, unlike sliced(1), accepts an empty extension. The set holds
  // lower-case names, so "MP3" is lowered first.
  return audio.contains(path_extension(path).mid(1).toString().toLower());
}

bool can_hide_lead_in(QStringView path) {
  static const QSet<QString> edit_lists = {QStringLiteral("mp4"), QStringLiteral("m4v"),
                                           QStringLiteral("mov")};
  return edit_lists.contains(path_extension(path).mid(1).toString().toLower());
}

}  // namespace mediasplit
