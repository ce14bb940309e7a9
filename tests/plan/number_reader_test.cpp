// Tests reading entry texts as numbers, locale-free, with defaults and error messages.
#include "plan/number_reader.h"

#include <clocale>
#include <optional>

#include <gtest/gtest.h>

#include <QLocale>

#include "media/user_error.h"

namespace mediasplit {
namespace {

// Feeds entry texts to the plain readers and to the wrappers that add a default and an error. The
// plain readers return an optional, so text that is no number shows as nullopt and cannot pass for
// a real 0; two tables of text and expected value drive them. The wrappers take a second text as
// the default for empty input and throw UserError on other unreadable text. One test changes
// process-wide locales and has to put them back.
struct WholeCase {
  const char* text;
  std::optional<long long> expected;
};

// Text is read whole or not at all: "2.5" does not become 2 and "3 4" does not become 3. White
// space is ignored around the number, not inside it.
TEST(NumberReaderTest, WholeNumbers) {
  const WholeCase cases[] = {
      {"3", 3},
      {"  -5\t", -5},
      {"+7", 7},
      {"007", 7},
      {"\u30003\u3000", 3},  // ideographic spaces around
      {"0", 0},
      {"2.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"3 4", std::nullopt},
      {"--3", std::nullopt},
      {"+", std::nullopt},
      {"\uff13", std::nullopt},                // full-width digit
      {"99999999999999999999", std::nullopt},  // beyond 64 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_whole_number(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
}

// Values are compared exactly, without a tolerance, so "1.5E-1" must give the very double that the
// literal 0.15 gives.
struct NumberCase {
  const char* text;
  std::optional<double> expected;
};

TEST(NumberReaderTest, Numbers) {
  const NumberCase cases[] = {
      {"10", 10.0},
      {" 2.5 ", 2.5},
      {"-0.25", -0.25},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1e1", 10.0},
      {"1.5E-1", 0.15},
      {"2e+2", 200.0},
      {"1e-400", 0.0},  // underflow reads as 0
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "1e5",
       0.0},  // 1e-328: below the smallest subnormal despite the positive exponent
      // 10^400 written with a negative exponent: still out of range
      {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000e-2",
       std::nullopt},
      {"1e400", std::nullopt},  // overflow is no number
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"", std::nullopt},
      {"十", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_number(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
}

// A desktop in a comma-decimal locale must still read "2.5" (and not "2,5").
TEST(NumberReaderTest, IgnoresTheLocale) {
  // Taken before setDefault, because a QLocale built without arguments copies the default of that
  // moment.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Null where this locale is not installed; the C locale then stays unchanged and only Qt's
  // default is German below.
  const char* c_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // EXPECT, not ASSERT: a fatal failure would return here and leave the German locales set for
  // later tests.
  EXPECT_EQ(read_number(QStringLiteral("2.5")), 2.5);
  EXPECT_EQ(read_number(QStringLiteral("2,5")), std::nullopt);
  if (c_locale != nullptr) {
    std::setlocale(LC_NUMERIC, "C");
  }
  QLocale::setDefault(saved);
}

TEST(NumberReaderTest, EmptyTextTakesTheDefaultOtherTextFailsWithItsMessage) {
  EXPECT_EQ(whole_number_or_fail(QString(), QStringLiteral("2")), 2);
  EXPECT_DOUBLE_EQ(number_or_fail(QString(), QStringLiteral("10")), 10.0);
  EXPECT_EQ(whole_number_or_fail(QStringLiteral(" 4 "), QStringLiteral("2")), 4);

  try {
    whole_number_or_fail(QStringLiteral("2.5"), QStringLiteral("2"));
    // Reached only if the call returned a value. FAIL records the failure and returns from the
    // test, so the second half is then skipped.
    FAIL() << "2.5 is no whole number";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("无法将 '2.5' 解析为整数"));
  }
  try {
    number_or_fail(QStringLiteral("abc"), QStringLiteral("10"));
    FAIL() << "abc is no number";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("无法将 'abc' 解析为数字"));
  }
}

}  // namespace
}  // namespace mediasplit
