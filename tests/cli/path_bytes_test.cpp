// Paths as bytes: names that are not UTF-8 are carried reversibly and shown
// with their bytes escaped; lists on standard input split into paths.

#include "cli/path_bytes.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

TEST(PathBytes, ValidUtf8DecodesAsItIsAndIsNeverMarked) {
  for (const char* bytes : {"a.mp3", "讲座 1.mp4", "-dash.mp3", "emoji 😀.wav", ""}) {
    const QString path = decode_path_bytes(QByteArrayView(bytes));
    EXPECT_EQ(path, QString::fromUtf8(bytes));
    EXPECT_FALSE(undecodable_path_display(path).has_value()) << bytes;
  }
}

TEST(PathBytes, StrayBytesAreShownEscapedAndTheRestKept) {
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {"a\xff.mp3", "a\\xff.mp3"},
      // Latin-1 "é" as a lone byte, beside a real UTF-8 "é".
      {"caf\xe9 \xc3\xa9.mp3", "caf\\xe9 é.mp3"},
      // A truncated sequence, an overlong "/" and an encoded surrogate.
      {"x\xe4\xb8.wav", "x\\xe4\\xb8.wav"},
      {"\xc0\xaf.mp3", "\\xc0\\xaf.mp3"},
      {"\xed\xa0\x80.mp3", "\\xed\\xa0\\x80.mp3"},
      // A character beyond the BMP next to a stray byte stays whole.
      {"\xf0\x9f\x98\x80\x80.mp3", "😀\\x80.mp3"},
  };
  for (const auto& [bytes, shown] : cases) {
    const QString path = decode_path_bytes(bytes);
    ASSERT_TRUE(undecodable_path_display(path).has_value()) << bytes.toHex().toStdString();
    EXPECT_EQ(*undecodable_path_display(path), shown) << bytes.toHex().toStdString();
  }
}

TEST(PathBytes, DistinctBadNamesStayDistinct) {
  // Replacing stray bytes by U+FFFD would make these one name.
  EXPECT_NE(decode_path_bytes("a\xff.mp3"), decode_path_bytes("a\xfe.mp3"));
}

TEST(PathLines, OnePathPerLineEmptyLinesSkippedBlanksKept) {
  const QByteArray input = "a.mp3\n\n  two spaces .wav\r\n-dash.mp3\nlast without end";
  const QList<QByteArray> expected = {"a.mp3", "  two spaces .wav", "-dash.mp3",
                                      "last without end"};
  EXPECT_EQ(path_lines(input), expected);
  EXPECT_TRUE(path_lines("").isEmpty());
  EXPECT_TRUE(path_lines("\n\r\n\n").isEmpty());
}

}  // namespace
}  // namespace mediasplit
