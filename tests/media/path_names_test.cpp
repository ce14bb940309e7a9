// Tests the one extension rule and where file names start, in Posix and Windows styles.
#include "media/path_names.h"

#include <gtest/gtest.h>

#include <QString>

namespace mediasplit {
namespace {

// Odd names through the one extension rule, in both path styles: every
// caller (output names, media filter, cue type, sidecar stem) goes through it.
TEST(PathExtension, OddNamesInBothStyles) {
  const struct {
    const char16_t* path;
    const char16_t* posix;
    const char16_t* windows;
  } cases[] = {
      {u"talk.mp4", u".mp4", u".mp4"},
      {u"a.b.LRC", u".LRC", u".LRC"},  // letters as written
      {u"a..srt", u".srt", u".srt"},
      {u".srt", u"", u""},  // a hidden name, not an extension
      {u"..txt", u"", u""},
      {u"/m/..txt", u"", u""},
      {u"a.", u".", u"."},
      {u"noext", u"", u""},
      {u"", u"", u""},
      {u"d.ir/file", u"", u""},            // the dot belongs to the folder
      {u"d.ir\\file", u".ir\\file", u""},  // "\" separates on Windows only
      {u"C:talk.mp4", u".mp4", u".mp4"},
      {u"C:.mp4", u".mp4", u""},  // on Windows the name after the drive is ".mp4"
      {u"C:\\m\\.srt", u".srt", u""},
      {u"-a.mp3", u".mp3", u".mp3"},
      {u"-.mp3", u".mp3", u".mp3"},
      {u"-ss", u"", u""},
      {u"/m/-i.srt", u".srt", u".srt"},
  };
  for (const auto& c : cases) {
    const QString path = QString::fromUtf16(c.path);
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(path_extension(path, PlatformStyle::Posix).toString(), QString::fromUtf16(c.posix));
    EXPECT_EQ(path_extension(path, PlatformStyle::Windows).toString(),
              QString::fromUtf16(c.windows));
    // A bare file name has the same extension as a path ending in it.
    const QString name = path.mid(file_name_start(path, PlatformStyle::Windows));
    EXPECT_EQ(file_name_extension(name).toString(), QString::fromUtf16(c.windows));
  }
}

TEST(FileNameStart, SeparatorsAndDrives) {
  const struct {
    const char* path;
    qsizetype posix;
    qsizetype windows;
  } cases[] = {
      {"talk.mp3", 0, 0},      {"/m/talk.mp3", 3, 3}, {"D:\\m\\talk.mp3", 0, 5},
      {"D:/m\\x/t.mp3", 7, 7}, {"C:talk.mp4", 0, 2},  {"1:talk.mp4", 0, 0},
      {"/m/", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_start(QString::fromUtf8(c.path), PlatformStyle::Posix), c.posix) << c.path;
    EXPECT_EQ(file_name_start(QString::fromUtf8(c.path), PlatformStyle::Windows), c.windows)
        << c.path;
  }
}

}  // namespace
}  // namespace mediasplit
