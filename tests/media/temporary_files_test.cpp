// Tests temporary file names and cutting long names on code-point boundaries.
#include "media/temporary_files.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "media/file_name_length.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

// The marker goes before the extension, so the name still ends in the suffix by which ffmpeg picks
// a container.
TEST(TemporaryFiles, NamesKeepTheExtensionAndStayWithin255Bytes) {
  EXPECT_EQ(temporary_path_for("/out/x_part1.mp3"),
            QStringLiteral("/out/.x_part1.mediasplit-tmp.mp3"));
  EXPECT_EQ(temporary_path_for("/out/noext"), QStringLiteral("/out/.noext.mediasplit-tmp"));

  const QString emoji = QString::fromUtf8("😀");
  // Each name passes 255 bytes once the dot and the marker add their 16: the first is exactly 255
  // before that, the emoji one 62 * 4 + 4 = 252.
  const QString long_names[] = {
      QString(245, QLatin1Char('n')) + "_part1.mp3",
      QString(246, QLatin1Char('n')) + "_part1.mp3",  // same start, other name
      emoji.repeated(62) + ".mp3",
      QString(80, QChar(u'好')) + ".flac",
  };
  QStringList made;
  for (const QString& name : long_names) {
    const QString temporary = QFileInfo(temporary_path_for("/out/" + name)).fileName();
    EXPECT_LE(utf8_size(temporary), kMaxFileNameBytes) << name.toStdString();
    // Half a surrogate pair would turn into a replacement character in UTF-8 and not compare
    // equal.
    EXPECT_EQ(QString::fromUtf8(temporary.toUtf8()), temporary);  // no half character
    EXPECT_TRUE(temporary.endsWith(QFileInfo(name).suffix()));
    EXPECT_TRUE(is_temporary_name(temporary)) << temporary.toStdString();
    // The first two names share their first 245 characters, so shortening alone would make them
    // collide.
    EXPECT_FALSE(made.contains(temporary));
    made << temporary;
  }
}

TEST(FileNameLength, CutsOnCodePointBoundaries) {
  const QString emoji = QString::fromUtf8("😀");
  EXPECT_EQ(utf8_size(QStringLiteral("a好") + emoji), 1 + 3 + 4);
  // Seven bytes leave three after "a好", too few for the four-byte emoji, which is dropped whole.
  EXPECT_EQ(utf8_prefix(QStringLiteral("a好") + emoji, 7), QStringLiteral("a好"));
  EXPECT_EQ(utf8_prefix(QStringLiteral("a好") + emoji, 8), QStringLiteral("a好") + emoji);
  EXPECT_EQ(utf8_prefix(QStringLiteral("abc"), 0), QString());
  // The ending is kept whole and the stem gives way: 255 - 10 = 245.
  EXPECT_EQ(fit_file_name(QString(300, QLatin1Char('x')), QStringLiteral("_part1.mp3")),
            QString(245, QLatin1Char('x')) + "_part1.mp3");
}

}  // namespace
}  // namespace mediasplit
