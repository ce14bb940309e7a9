// Tests strict decoding per encoding, the order they are tried in, and the size limit.
#include "subtitle/text_decoding.h"

#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "support/test_files.h"

namespace mediasplit {
namespace {

// A row without text expects the attempt to fail, while an empty QString expects success with no
// characters. The two compare unequal, so the "empty" row cannot pass by failing.
struct DecodeCase {
  const char* name;
  QByteArray bytes;
  TextEncoding encoding;
  std::optional<QString> text;  // nothing: the attempt fails
};

TEST(DecodeStrictTest, AcceptsOnlyWholeValidText) {
  const QString ni_hao = QString::fromUtf16(u"你好");
  const QString bom_x = QString(QChar(0xFEFF)) + u'x';
  // The bytes C4 E3 BA C3 run through three encodings: C4 opens a two-byte UTF-8 sequence that E3
  // cannot continue, yet both GB decoders read two characters. Of the malformed UTF-8, C0 80 would
  // be a two-byte form of U+0000 and ED A0 80 the surrogate U+D800. The NUL row passes its length
  // because a QByteArray made from a bare literal ends at the first zero byte.
  const DecodeCase cases[] = {
      {"bom_dropped", QByteArray("\xef\xbb\xbfx"), TextEncoding::Utf8DropBom, QStringLiteral("x")},
      {"no_bom_same_read", QByteArray("x"), TextEncoding::Utf8DropBom, QStringLiteral("x")},
      {"bom_kept_by_plain_utf8", QByteArray("\xef\xbb\xbfx"), TextEncoding::Utf8, bom_x},
      {"utf8", QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd"), TextEncoding::Utf8, ni_hao},
      {"gbk_bytes_are_not_utf8", QByteArray("\xc4\xe3\xba\xc3"), TextEncoding::Utf8DropBom,
       std::nullopt},
      {"gbk_bytes_in_gb18030", QByteArray("\xc4\xe3\xba\xc3"), TextEncoding::Gb18030, ni_hao},
      {"gbk_bytes_in_gbk", QByteArray("\xc4\xe3\xba\xc3"), TextEncoding::Gbk, ni_hao},
      {"gb18030_four_byte", QByteArray("\x90\x30\x81\x30"), TextEncoding::Gb18030,
       QString::fromUcs4(U"\U00010000", 1)},
      {"gb18030_four_byte_not_gbk", QByteArray("\x90\x30\x81\x30"), TextEncoding::Gbk,
       std::nullopt},
      {"utf8_cut_off_at_end", QByteArray("a\xe4\xbd"), TextEncoding::Utf8, std::nullopt},
      {"gb_cut_off_at_end", QByteArray("a\xc4"), TextEncoding::Gb18030, std::nullopt},
      {"gbk_cut_off_at_end", QByteArray("a\xc4"), TextEncoding::Gbk, std::nullopt},
      {"utf8_overlong", QByteArray("\xc0\x80"), TextEncoding::Utf8, std::nullopt},
      {"utf8_surrogate", QByteArray("\xed\xa0\x80"), TextEncoding::Utf8, std::nullopt},
      {"gb18030_invalid_byte", QByteArray("\xff\xff"), TextEncoding::Gb18030, std::nullopt},
      {"nul_is_valid", QByteArray("a\0b", 3), TextEncoding::Utf8, QString::fromUtf16(u"a\0b", 3)},
      {"empty", QByteArray(), TextEncoding::Gbk, QString()},
      {"euro_0x80_in_gbk", QByteArray("\x80"), TextEncoding::Gbk, QString::fromUtf16(u"\u20ac")},
      {"ff_in_gbk_is_private_use", QByteArray("a\xff"), TextEncoding::Gbk, std::nullopt},
      {"gbk_user_defined_area", QByteArray("\xaa\xa1"), TextEncoding::Gbk, std::nullopt},
      {"gb18030_user_defined_area", QByteArray("\xaa\xa1"), TextEncoding::Gb18030, std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_strict(c.bytes, c.encoding), c.text) << c.name;
  }
}

// Regression guard: the GB decoders come from the platform (ICU on Linux).
TEST(DecodeStrictTest, ChineseDecodersAreAvailable) {
  // C4 E3 is one whole character in both encodings, so an empty result points to an absent decoder
  // rather than to bad input.
  EXPECT_TRUE(decode_strict(QByteArray("\xc4\xe3"), TextEncoding::Gb18030).has_value());
  EXPECT_TRUE(decode_strict(QByteArray("\xc4\xe3"), TextEncoding::Gbk).has_value());
}

class ReadTextFileTest : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    return testing::write_file(dir_.filePath(name), bytes);
  }

  // Returns the message of the UserError, which the tests expect to start with the prefix passed
  // here. If nothing is thrown, the test is marked failed and the empty return makes the caller's
  // comparison fail as well; another exception type passes through to GoogleTest.
  QString failure_of(const QString& path) {
    try {
      read_text_file(path, QStringLiteral("读取 TXT 失败: "));
    } catch (const UserError& error) {
      return error.message();
    }
    ADD_FAILURE() << "expected a failure for " << path.toStdString();
    return {};
  }

  QTemporaryDir dir_;
};

TEST_F(ReadTextFileTest, FirstEncodingThatReadsTheWholeFileWins) {
  EXPECT_EQ(read_text_file(write("bom.txt", "\xef\xbb\xbfline"), "x"), QStringLiteral("line"));
  // The line break stays CR LF: decoding does not normalise line ends.
  EXPECT_EQ(read_text_file(write("gbk.txt", "\xc4\xe3\xba\xc3\r\n"), "x"),
            QString::fromUtf16(u"你好\r\n"));
  // 0x80 is invalid in GB18030, so this one falls through to GBK.
  EXPECT_EQ(read_text_file(write("euro.txt", "\x80"), "x"), QString::fromUtf16(u"\u20ac"));
}

TEST_F(ReadTextFileTest, ByteOrderMarksNameTheirEncoding) {
  // The emoji lies above U+FFFF, so the UTF-16 cases must also carry a surrogate pair through.
  const QString text = QString::fromUtf16(u"1\r\n00:00:01,000 --> 00:00:02,000\r\n你好😀\r\n");
  const auto with_mark = [&](const char* encoding) {
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    // encode() returns a lazy object that refers to the encoder, so it is turned into bytes before
    // the encoder goes out of scope.
    return QByteArray(encoder.encode(text));
  };
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"utf16le", with_mark("UTF-16LE")},
      {"utf16be", with_mark("UTF-16BE")},
      {"utf32le", with_mark("UTF-32LE")},
      {"utf32be", with_mark("UTF-32BE")},
  };
  for (const auto& c : cases) {
    // Without a mark the case would exercise the unmarked fallback instead. FF FE covers both
    // little-endian forms, since the UTF-32 LE mark is FF FE 00 00.
    ASSERT_TRUE(c.bytes.startsWith("\xff\xfe") || c.bytes.startsWith("\xfe\xff") ||
                c.bytes.startsWith(QByteArray("\0\0\xfe\xff", 4)))
        << c.name;
    EXPECT_EQ(read_text_file(write(QString::fromLatin1(c.name) + ".srt", c.bytes), "x"), text)
        << c.name;
  }
  // UTF-16 LE text that starts with U+0000 would look like UTF-32 LE.
  EXPECT_EQ(decode_marked_unicode(QByteArray("\xff\xfe\x00\x00\x41\x00\x00\x00", 8)),
            QStringLiteral("A"));
  // A mark followed by what that encoding cannot read (a lone surrogate, a
  // cut-off unit): today's message.
  EXPECT_EQ(decode_marked_unicode(QByteArray("\xff\xfe\x00\xd8", 4)), std::nullopt);
  EXPECT_EQ(decode_marked_unicode(QByteArray("\xfe\xff\x00", 3)), std::nullopt);
  // Read as UTF-32 BE, the unit after the mark is 0x00110000, one past the last code point
  // 0x10FFFF.
  EXPECT_EQ(decode_marked_unicode(QByteArray("\x00\x00\xfe\xff\x00\x11\x00\x00", 8)), std::nullopt);
  EXPECT_EQ(
      failure_of(write("odd.txt", QByteArray("\xff\xfe\x00\xd8", 4))),
      QStringLiteral(
          "读取 TXT 失败: 无法按 GBK 解码（含无效字节序列）；已尝试的编码: UTF-8、GB18030、GBK"));
}

TEST_F(ReadTextFileTest, APrivateUseByteGoesToTheNextEncodingOrTheError) {
  EXPECT_EQ(
      failure_of(write("ff.txt", "abc\xff")),
      QStringLiteral(
          "读取 TXT 失败: 无法按 GBK 解码（含无效字节序列）；已尝试的编码: UTF-8、GB18030、GBK"));
}

TEST_F(ReadTextFileTest, FailureCarriesThePrefixAndTheLastAttemptsReason) {
  // C4 is a lead byte in UTF-8 and in both GB encodings; with no byte after it, every attempt
  // fails.
  EXPECT_EQ(
      failure_of(write("bad.txt", "abc\xc4")),
      QStringLiteral(
          "读取 TXT 失败: 无法按 GBK 解码（含无效字节序列）；已尝试的编码: UTF-8、GB18030、GBK"));

  const QString missing = dir_.filePath("missing.srt");
  // Opening the same path here yields the system's own error text, which differs between
  // platforms. errorString() describes the failure only once open() has failed, hence the
  // assertion.
  QFile probe(missing);
  ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
  EXPECT_EQ(failure_of(missing), QStringLiteral("读取 TXT 失败: ") + probe.errorString());

  EXPECT_EQ(failure_of(dir_.path()), QStringLiteral("读取 TXT 失败: 不是普通文件"));
}

TEST_F(ReadTextFileTest, RefusesFilesOverTheSizeLimitWithoutReadingThem) {
  const QString path = write("huge.srt", {});
  QFile file(path);
  ASSERT_TRUE(file.resize(kMaxTextFileBytes + 1));  // sparse: no 64 MiB written
  EXPECT_EQ(failure_of(path), QStringLiteral("读取 TXT 失败: 文件过大（超过 64 MiB）"));
  // Exactly at the limit is still read.
  ASSERT_TRUE(file.resize(kMaxTextFileBytes));
  // The file is all zero bytes, each valid UTF-8 for U+0000 and one QChar, so the text is as long
  // as the file.
  EXPECT_EQ(read_text_file(path, "x").size(), kMaxTextFileBytes);
}

#ifdef Q_OS_UNIX
// A device never ends; it must be refused, not read until memory runs out.
TEST_F(ReadTextFileTest, RefusesDevices) {
  // A size check alone would not stop this one, as the device reports a size of 0.
  EXPECT_EQ(failure_of(QStringLiteral("/dev/zero")), QStringLiteral("读取 TXT 失败: 不是普通文件"));
}
#endif

}  // namespace
}  // namespace mediasplit
