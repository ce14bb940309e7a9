// Tests reading SubRip and WebVTT times, their error messages, and locale independence.
#include <clocale>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QLocale>

#include "media/user_error.h"
#include "subtitle/cue_readers.h"

namespace mediasplit {
namespace {

// Passes each text to both time readers and checks the seconds they return or the UserError they
// throw. Among the rows the two readers disagree only on a text without hours, which WebVTT
// accepts and SubRip refuses. The tables cover separators, field forms and values that are not
// finite. Separate tests fix the wording of the errors, the limits of a double and independence
// from the locale.
struct TimeCase {
  const char16_t* text;
  std::optional<double> srt;  // nothing: the parser fails
  std::optional<double> vtt;
};

// The quotes make leading and trailing white space visible in a failure message.
void PrintTo(const TimeCase& c, std::ostream* out) {
  *out << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class CueTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CueTimeTest, ReadsBothForms) {
  const TimeCase& c = GetParam();
  const QString text = QString::fromUtf16(c.text);
  if (c.srt) {
    // Allows a few units in the last place, since the seconds are a sum of converted fields.
    EXPECT_DOUBLE_EQ(_parse_srt_time(text), *c.srt);
  } else {
    // Another exception type fails here too, so an error from a number conversion must not escape
    // as it is.
    EXPECT_THROW(_parse_srt_time(text), UserError);
  }
  if (c.vtt) {
    EXPECT_DOUBLE_EQ(_parse_vtt_time(text), *c.vtt);
  } else {
    EXPECT_THROW(_parse_vtt_time(text), UserError);
  }
}

// Comma and dot are both accepted by both readers, but a second separator is not. Minutes may
// exceed 59: 90 * 60 = 5400.
INSTANTIATE_TEST_SUITE_P(
    DocumentedTable, CueTimeTest,
    ::testing::Values(TimeCase{u"00:01:02,500", 62.5, 62.5}, TimeCase{u"00:01:02.500", 62.5, 62.5},
                      TimeCase{u"01:02.5", std::nullopt, 62.5},
                      TimeCase{u"1:00:00.25", 3600.25, 3600.25},
                      TimeCase{u"00:90:00,000", 5400.0, 5400.0}, TimeCase{u"00:00:05", 5.0, 5.0},
                      TimeCase{u"00:00:01,000,5", std::nullopt, std::nullopt}));

// Each field carries its own sign, so +1:-1:00 is 3600 - 60 = 3540. Fractions and exponents belong
// to the seconds; 1.5 minutes is refused. White space may surround a field but not split it, and
// only ASCII digits count.
INSTANTIATE_TEST_SUITE_P(
    FieldForms, CueTimeTest,
    ::testing::Values(
        // White space around the text and around each field, Unicode included.
        TimeCase{u"\u3000 00:00:05\u00a0\t", 5.0, 5.0}, TimeCase{u"00 : 01 :\t02", 62.0, 62.0},
        // Signs, exponents and bare fractions read as numbers do.
        TimeCase{u"+1:-1:00", 3540.0, 3540.0}, TimeCase{u"00:00:1e1", 10.0, 10.0},
        TimeCase{u"00:00:2.5E-1", 0.25, 0.25}, TimeCase{u"00:00:.5", 0.5, 0.5},
        TimeCase{u"00:00:5.", 5.0, 5.0},
        // No range limit on any field.
        TimeCase{u"99999999999:00:00", 359999999996400.0, 359999999996400.0},
        TimeCase{u"0:00:1e308", 1e308, 1e308},
        // Fields that do not read as numbers.
        TimeCase{u"", std::nullopt, std::nullopt}, TimeCase{u"::", std::nullopt, std::nullopt},
        TimeCase{u"1:2:3:4", std::nullopt, std::nullopt},
        TimeCase{u"00:1.5:00", std::nullopt, std::nullopt},
        TimeCase{u"00:00:", std::nullopt, std::nullopt},
        TimeCase{u"00:00:1e", std::nullopt, std::nullopt},
        TimeCase{u"00:00:.", std::nullopt, std::nullopt},
        TimeCase{u"00:00:0x10", std::nullopt, std::nullopt},
        TimeCase{u"00:00:1_0", std::nullopt, std::nullopt},
        TimeCase{u"00:0 1:00", std::nullopt, std::nullopt},
        TimeCase{u"\uff10\uff10:\uff10\uff11:\uff10\uff12", std::nullopt, std::nullopt},
        TimeCase{u"\u0660\u0660:\u0660\u0661:\u0660\u0662", std::nullopt, std::nullopt}));

// Absurd values must never come back as an infinite or not-a-number time.
INSTANTIATE_TEST_SUITE_P(NonFinite, CueTimeTest,
                         ::testing::Values(TimeCase{u"00:00:inf", std::nullopt, std::nullopt},
                                           TimeCase{u"00:00:nan", std::nullopt, std::nullopt},
                                           TimeCase{u"00:00:-infinity", std::nullopt, std::nullopt},
                                           TimeCase{u"00:00:1e309", std::nullopt, std::nullopt},
                                           TimeCase{u"0:00:1.8e308", std::nullopt, std::nullopt}));

TEST(CueTimeMessages, NameTheParserAndThePreparedText) {
  try {
    _parse_srt_time(QStringLiteral("  01:02,5 "));
    // Needed because a reader that returns normally would otherwise pass without any check. FAIL
    // also leaves the test, so the WebVTT half is then not run.
    FAIL() << "two fields must not read as a SubRip time";
  } catch (const UserError& error) {
    // The message shows the text as it was prepared for reading: trimmed, with the comma turned
    // into a dot.
    EXPECT_EQ(error.message(), QStringLiteral("无效 SRT 时间: 01:02.5"));
  }
  try {
    _parse_vtt_time(QStringLiteral("1:2:3:4,5"));
    FAIL() << "four fields must not read as a WebVTT time";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("无效 VTT 时间: 1:2:3:4.5"));
  }
}

TEST(CueTimeMessages, HoursWithMoreDigitsThanADoubleHoldsFail) {
  // 400 nines lie far above the largest double, about 1.8e308, so the hours alone already
  // overflow. With 308 nines the hours fit and the product with 3600 does not.
  const QString hours(400, u'9');
  EXPECT_THROW(_parse_srt_time(hours + QStringLiteral(":00:00")), UserError);
  // Representable hours whose seconds overflow are no better.
  EXPECT_THROW(_parse_vtt_time(QString(308, u'9') + QStringLiteral(":00:00")), UserError);
  // The limit applies to the result and not to the number of digits: 1e300 hours are 3.6e303
  // seconds, still finite.
  EXPECT_DOUBLE_EQ(
      _parse_vtt_time(QStringLiteral("1") + QString(300, u'0') + QStringLiteral(":00:00")),
      3.6e303);
}

// A comma-decimal locale (process-wide C locale and Qt's default) must not
// change how times are read.
TEST(CueTimeLocale, CommaDecimalLocaleChangesNothing) {
  // A null locale only asks for the current name. The copy into a string matters, since a later
  // setlocale call may overwrite the returned buffer.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // A default-constructed QLocale holds the default at this moment, so it must be made before
  // setDefault.
  const QLocale previous_qt;
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

  // In German the dot groups digits and the comma marks decimals, so a locale-aware conversion
  // could stop at the dot or misread it.
  const double dotted = _parse_srt_time(QStringLiteral("00:00:01.5"));
  const double comma = _parse_vtt_time(QStringLiteral("00:01,25"));
  const double exponent = _parse_srt_time(QStringLiteral("00:00:1.5e1"));

  // Both settings are process-wide and would reach later tests. The values are compared only after
  // they are restored.
  QLocale::setDefault(previous_qt);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_DOUBLE_EQ(dotted, 1.5);
  EXPECT_DOUBLE_EQ(comma, 1.25);
  EXPECT_DOUBLE_EQ(exponent, 15.0);
}

}  // namespace
}  // namespace mediasplit
