// Tests reading cue and text files: encodings, line ends, reader choice and failures.
#include "subtitle/cue_readers.h"

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "support/test_files.h"

namespace mediasplit {
namespace {

using Items = std::vector<SubtitleItem>;

// Writes byte strings to files and reads them back through the loaders, which covers decoding, the
// choice of reader by extension and the texts of failures. gtest builds a new fixture for each
// test, so files of one test are not seen by another, and QTemporaryDir removes the directory when
// the fixture is destroyed. A test writes its bytes, hands the returned path to a loader, and
// compares either the items or the message of the UserError.
class CueReadersTest : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    // Inside this namespace testing:: means mediasplit::testing, which is why gtest's own names
    // are spelled with a leading ::.
    return testing::write_file(dir_.filePath(name), bytes);
  }

  // Other exception types pass through and fail the test, so a match also proves that the failure
  // was a UserError.
  static QString failure_of(const std::function<void()>& read) {
    try {
      read();
    } catch (const UserError& error) {
      return error.message();
    }
    // Reached when nothing was thrown; the marker differs from the expected messages, so an
    // unexpected success fails the comparison.
    return QStringLiteral("<no failure>");
  }

  QTemporaryDir dir_;
};

TEST_F(CueReadersTest, TxtLinesWithBomAndCrOnlyLineEnds) {
  // The first three bytes are the UTF-8 byte order mark, which must not end up in the first line.
  // The blank lines between the two texts are dropped.
  const QString path = write("lines.txt", "\xef\xbb\xbf first \r\r  \r\xe7\xac\xac\xe4\xba\x8c\r");
  EXPECT_EQ(load_txt_lines(path), QStringList({"first", QString::fromUtf16(u"第二")}));
}

// "第一句\r\n第二句" in GBK: not UTF-8, read through the third encoding.
TEST_F(CueReadersTest, GbkFileIsReadThroughGb18030) {
  // 0xB5 is a continuation byte in UTF-8 and cannot begin a character, so decoding as UTF-8 fails
  // at the very first byte.
  const QString path = write("gbk.txt", "\xb5\xda\xd2\xbb\xbe\xe4\r\n\xb5\xda\xb6\xfe\xbe\xe4");
  EXPECT_EQ(load_txt_lines(path),
            QStringList({QString::fromUtf16(u"第一句"), QString::fromUtf16(u"第二句")}));

  const QString srt =
      write("gbk.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xc4\xe3\xba\xc3\r\n");
  EXPECT_EQ(load_srt_segments(srt), (Items{{1, 2, QString::fromUtf16(u"你好")}}));
}

TEST_F(CueReadersTest, ExtensionChoosesTheReaderInAnyLetterCase) {
  const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nsrt\n";
  const QByteArray vtt = "WEBVTT\n\n00:01.000 --> 00:02.000\nvtt\n";
  const QByteArray lrc = "[ti:x]\n[00:01.00]lrc\n";
  EXPECT_EQ(load_subtitle_segments(write("a.srt", srt)), (Items{{1, 2, "srt"}}));
  EXPECT_EQ(load_subtitle_segments(write("b.SRT", srt)), (Items{{1, 2, "srt"}}));
  EXPECT_EQ(load_subtitle_segments(write("c.Vtt", vtt)), (Items{{1, 2, "vtt"}}));
  // The tag line gives no cue, and the only timed line gets the 3 seconds of a last cue: 1 to 4.
  EXPECT_EQ(load_subtitle_segments(write("d.LRC", lrc)), (Items{{1, 4, "lrc"}}));
  // A SubRip body under a WebVTT name is read by the WebVTT rules.
  EXPECT_EQ(load_subtitle_segments(write("e.vtt", srt)), (Items{{1, 2, "srt"}}));
}

TEST_F(CueReadersTest, PathsWithoutATimedExtensionAreRefused) {
  const QString refused = QStringLiteral("暂仅支持 .srt / .vtt / .lrc 字幕文件");
  for (const char* name : {"lines.txt", "LINES.TXT", ".srt", "noext", "a.srt.bak"}) {
    // The content is a valid SubRip cue, so the refusal can come only from the name.
    const QString path = write(QString::fromUtf8(name), "1\n00:00:01,000 --> 00:00:02,000\nx\n");
    EXPECT_EQ(failure_of([&] { load_subtitle_segments(path); }), refused) << name;
  }
}

TEST_F(CueReadersTest, UnreadableFilesFailWithTheReadersPrefix) {
  const QString missing = dir_.filePath("missing");
  QFile probe(missing);
  ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
  // The wording depends on the system, so it is taken from a failed open of the same path instead
  // of being written out here.
  const QString reason = probe.errorString();
  EXPECT_EQ(failure_of([&] { load_srt_segments(missing); }), "读取 SRT 失败: " + reason);
  EXPECT_EQ(failure_of([&] { load_vtt_segments(missing); }), "读取 VTT 失败: " + reason);
  // The LRC loader reports with the TXT prefix, exactly as the plain text loader does.
  EXPECT_EQ(failure_of([&] { load_lrc_segments(missing); }), "读取 TXT 失败: " + reason);
  EXPECT_EQ(failure_of([&] { load_txt_lines(missing); }), "读取 TXT 失败: " + reason);
  EXPECT_EQ(failure_of([&] { load_subtitle_segments(dir_.filePath("missing.Srt")); }),
            "读取 SRT 失败: " + reason);

  // Big5 is read by none of them: refused, saying what was tried.
  QStringEncoder big5("Big5");
  // Qt has no built-in Big5 and gets it from ICU or the system; without a valid encoder the bytes
  // below would not be Big5 at all.
  ASSERT_TRUE(big5.isValid());
  const QByteArray big5_cue = big5.encode(QString::fromUtf16(
      u"1\r\n00:00:01,000 --> 00:00:02,000\r\n這是繁體中文的字幕，請勿亂碼。\r\n"));
  EXPECT_EQ(failure_of([&] { load_srt_segments(write("big5.srt", big5_cue)); }),
            QStringLiteral("读取 SRT 失败: 无法按 GBK 解码（含无效字节序列）"
                           "；已尝试的编码: UTF-8、GB18030、GBK"));

  // The explicit length is needed because the data starts with a NUL: a plain C string would give
  // an empty file, which loads without any failure.
  const QString binary = write("binary.vtt", QByteArray("\x00\xff\xfe\x81\x30\xc4", 6));
  EXPECT_EQ(
      failure_of([&] { load_vtt_segments(binary); }),
      QStringLiteral(
          "读取 VTT 失败: 无法按 GBK 解码（含无效字节序列）；已尝试的编码: UTF-8、GB18030、GBK"));
}

// Finding no cue is a normal result and not an error, for an empty file as well as for one with
// only headers, tags or blank lines.
TEST_F(CueReadersTest, FilesWithoutCuesGiveEmptyLists) {
  EXPECT_TRUE(load_srt_segments(write("empty.srt", "")).empty());
  EXPECT_TRUE(load_vtt_segments(write("header.vtt", "WEBVTT\n")).empty());
  EXPECT_TRUE(load_lrc_segments(write("tags.lrc", "[ar:a]\n[ti:t]\n")).empty());
  EXPECT_TRUE(load_txt_lines(write("blank.txt", " \n\t\n")).isEmpty());
}

}  // namespace
}  // namespace mediasplit
