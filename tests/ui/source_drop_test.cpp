// Tests reading dropped paths from URLs and from list-form or line-by-line text payloads.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "ui/source_drop_mime.h"

namespace mediasplit {
namespace {

TEST(ParseDndPaths, ReadsTheListForm) {
  const struct {
    const char* payload;
    QStringList paths;
  } cases[] = {
      {"{C:/Media/a b.mp3} C:/Media/c.mp4", {"C:/Media/a b.mp3", "C:/Media/c.mp4"}},
      {"C:/x.wav", {"C:/x.wav"}},
      {"  a.mp3\t\n b.mp3  ", {"a.mp3", "b.mp3"}},
      {"{} a.mp3 {}", {"a.mp3"}},
      {"{a {nested} b.mp3}", {"a {nested} b.mp3"}},
      {"{a \\} b.mp3}", {"a \\} b.mp3"}},         // escaped brace: literal, backslash kept
      {"{C:\\x\\y.mp3}", {"C:\\x\\y.mp3"}},       // braces keep backslashes
      {"a\\ b.mp3 c.mp3", {"a b.mp3", "c.mp3"}},  // backslash keeps the blank
      {"\"a b.mp3\" c.mp3", {"a b.mp3", "c.mp3"}},
      {"C:\\x.mp3", {"C:x.mp3"}},  // bare: backslash escapes the next character
      {"a\\tb \\x41\\u4e2d.mp3", {"a\tb", "A中.mp3"}},
      {"\\101.mp3", {"A.mp3"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_parse_dnd_paths(QString::fromUtf8(c.payload)), c.paths) << c.payload;
  }
}

TEST(ParseDndPaths, FallsBackToOnePathPerLineWhenTheListFormBreaks) {
  const struct {
    const char* payload;
    QStringList paths;
  } cases[] = {
      // An unmatched brace.
      {"{/m/a b.mp3\r\n/m/c.mp4\n", {"/m/a b.mp3", "/m/c.mp4"}},
      // A closing brace followed by more text.
      {"{/m/a.mp3}x\n\"/m/b.mp3\"", {"/m/a.mp3}x", "/m/b.mp3"}},
      // A quote left open; blanks on one line keep the pieces together.
      {"\"/m/a.mp3 /m/b.mp3\n ; /m/c.mp3 ;", {"/m/a.mp3 /m/b.mp3", "/m/c.mp3"}},
      {"\"x\"y", {"x\"y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_parse_dnd_paths(QString::fromUtf8(c.payload)), c.paths) << c.payload;
  }
}

TEST(DroppedPaths, UrlsAreTheListAndTextIsAPayload) {
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile("/m/a b.mp3"), QUrl("https://example.com/x.mp3"),
                QUrl::fromLocalFile("/m/c.mp4")});
  EXPECT_EQ(dropped_paths(urls), QStringList({"/m/a b.mp3", "/m/c.mp4"}));

  QMimeData text;
  text.setText("{/m/a b.mp3} /m/c.mp4");
  EXPECT_TRUE(carries_paths(text));
  EXPECT_EQ(dropped_paths(text), QStringList({"/m/a b.mp3", "/m/c.mp4"}));

  QMimeData nothing;
  EXPECT_FALSE(carries_paths(nothing));
  EXPECT_TRUE(dropped_paths(nothing).isEmpty());
}

}  // namespace
}  // namespace mediasplit
