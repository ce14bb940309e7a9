// Tests that cue white space is exactly Unicode's set and which characters end a line.
#include "subtitle/cue_text.h"

#include <set>

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace mediasplit {
namespace {

// Unicode's White_Space property (PropList.txt); none lies outside the BMP.
const std::set<char16_t> kUnicodeWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Trimming and the blank-line pattern must agree on every character, or a
// line that trims to nothing would not separate cues (U+180E is a case where
// the regex engine's own \s still differs).
TEST(CueWhiteSpace, TrimmingAndSeparatorPatternUseTheUnicodeSet) {
  const QRegularExpression pattern(QStringLiteral("^%1$").arg(QStringView(kCueWhiteSpaceClass)));
  ASSERT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
  for (char32_t code = 0; code <= 0xFFFF; ++code) {
    const QChar c(static_cast<char16_t>(code));
    if (c.isSurrogate()) {
      continue;
    }
    const bool expected = kUnicodeWhiteSpace.count(static_cast<char16_t>(code)) > 0;
    ASSERT_EQ(is_cue_white_space(c), expected) << std::hex << static_cast<unsigned>(code);
    ASSERT_EQ(pattern.match(QString(c)).hasMatch(), expected)
        << std::hex << static_cast<unsigned>(code);
    ASSERT_EQ(trim_cue_white_space(QString(c)).isEmpty(), expected)
        << std::hex << static_cast<unsigned>(code);
  }
}

TEST(CueTextLines, CutsAtCrLfCrAndLfOnly) {
  struct Case {
    const char16_t* text;
    QStringList lines;
  };
  const Case cases[] = {
      {u"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {u"cr\ronly\rfile\r", {"cr", "only", "file"}},
      // A CR LF pair is one line end; CR CR is two.
      {u"a\r\r\nb", {"a", "b"}},
      // Other Unicode line separators and form feeds stay inside the line.
      {u"a\u2028b\u0085c\fd\ve", {QString::fromUtf16(u"a\u2028b\u0085c\fd\ve")}},
      // Lines of only white space, Unicode included, are dropped; the rest trimmed.
      {u"\u3000one\u00a0\n \t \n\u3000\u00a0\u2003\n  two  ", {"one", "two"}},
      {u"", {}},
      {u"\n\r\n\r", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_text_lines(QString::fromUtf16(c.text)), c.lines)
        << QString::fromUtf16(c.text).toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
