// The interface language: how it is chosen, and the English translation complete and loadable.
#include "language/interface_language.h"

#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

namespace mediasplit {
namespace {

// Rows where code and desktop disagree show which one wins: "zh" on en_US gives Chinese, "en" on
// zh_CN gives English. With an empty code the locale alone decides, and de_DE gets English.
TEST(InterfaceLanguage, ChosenByTheRememberedCodeElseByTheDesktop) {
  struct Case {
    const char* code;
    const char* locale;
    InterfaceLanguage expected;
  };
  const Case cases[] = {
      {"", "zh_CN", InterfaceLanguage::Chinese},   {"", "zh_TW", InterfaceLanguage::Chinese},
      {"", "C", InterfaceLanguage::Chinese},  // no language chosen at all
      {"", "en_US", InterfaceLanguage::English},   {"", "de_DE", InterfaceLanguage::English},
      {"zh", "en_US", InterfaceLanguage::Chinese}, {"en", "zh_CN", InterfaceLanguage::English},
      {"fr", "zh_CN", InterfaceLanguage::Chinese},  // unknown codes follow the desktop
      {"EN", "de_DE", InterfaceLanguage::English},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.locale);
    EXPECT_EQ(chosen_interface_language(QString::fromLatin1(c.code), QLocale(c.locale)),
              c.expected);
  }
  EXPECT_EQ(parse_interface_language("en"), InterfaceLanguage::English);
  EXPECT_EQ(parse_interface_language("zh"), InterfaceLanguage::Chinese);
  // A word that is not a code yields nullopt rather than a default language, so a caller can tell
  // it apart from a real choice.
  EXPECT_EQ(parse_interface_language("english"), std::nullopt);
  EXPECT_EQ(interface_language_code(InterfaceLanguage::English), "en");
  EXPECT_EQ(interface_language_code(InterfaceLanguage::Chinese), "zh");
}

struct Message {
  QString context;
  QString source;
  QString translation;
  bool finished = true;
};

// A context's name comes before its messages, so the last name read is carried into each message
// until the next one replaces it.
std::vector<Message> read_translation_file(const QString& path) {
  QFile file(path);
  // EXPECT, since gtest's ASSERT macros return nothing and cannot stand in a function that returns
  // a value.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  std::vector<Message> messages;
  QString context;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      // The entry is added at its start tag; the source and translation branches below fill in the
      // last one, so they rely on this having run first.
      messages.push_back({context, {}, {}, true});
    } else if (xml.name() == QLatin1String("source")) {
      messages.back().source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      // Read before readElementText(), which moves the reader past the start tag and its
      // attributes. Any type at all, such as "unfinished", counts as not finished.
      messages.back().finished = xml.attributes().value(QLatin1String("type")).isEmpty();
      messages.back().translation = xml.readElementText();
    }
  }
  // atEnd() is also true after a parse error, so without this check a broken file would pass as a
  // shorter list.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

// Sorted, because a translation may reorder its markers: "%1 of %2" and "%2: %1" both give %1, %2.
// Repeats are kept, so a marker used twice must appear twice in the other text too.
QStringList place_markers(const QString& text) {
  QStringList markers;
  static const QRegularExpression marker(QStringLiteral("%\\d"));
  for (const QRegularExpressionMatch& match : marker.globalMatch(text)) {
    markers.append(match.captured());
  }
  markers.sort();
  return markers;
}

// Chinese characters and the full-width punctuation that goes with them.
const QRegularExpression kChinese(
    QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// Every text the code marks for translation has its English: none left
// unfinished, none still Chinese, every %1… kept.
TEST(EnglishTranslation, EveryTextIsTranslatedWithItsPlaceMarkers) {
  const std::vector<Message> messages = read_translation_file(QStringLiteral(MEDIASPLIT_TS_FILE));
  // Keeps the loop below from passing on an empty or nearly empty list.
  ASSERT_GT(messages.size(), 200u);
  for (const Message& message : messages) {
    SCOPED_TRACE((message.context + QStringLiteral(": ") + message.source).toStdString());
    EXPECT_TRUE(message.finished);
    // A blank translation is accepted only where the source is blank as well.
    EXPECT_FALSE(message.translation.trimmed().isEmpty() && !message.source.trimmed().isEmpty());
    EXPECT_FALSE(message.translation.contains(kChinese)) << message.translation.toStdString();
    EXPECT_EQ(place_markers(message.translation), place_markers(message.source));
  }
}

// The built translation is inside the program: English once installed,
// the Chinese as written once removed.
TEST(EnglishTranslation, InstalledFromTheProgramsOwnResources) {
  EXPECT_EQ(
      install_interface_translation(*QCoreApplication::instance(), InterfaceLanguage::Chinese),
      nullptr);
  EXPECT_EQ(QCoreApplication::translate("Engine", "处理完成"), QStringLiteral("处理完成"));
  QTranslator* english =
      install_interface_translation(*QCoreApplication::instance(), InterfaceLanguage::English);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(QCoreApplication::translate("Engine", "处理完成"), QStringLiteral("Done"));
  // The lookup uses the text with its %1 still in place; the file name is filled in afterwards.
  EXPECT_EQ(QCoreApplication::translate("Engine", "成功处理: %1").arg("a.wav"),
            QStringLiteral("Processed: a.wav"));
  // The application object is shared by the tests of this process, so a translator left installed
  // would turn later texts English.
  QCoreApplication::removeTranslator(english);
  delete english;
  EXPECT_EQ(QCoreApplication::translate("Engine", "处理完成"), QStringLiteral("处理完成"));
}

}  // namespace
}  // namespace mediasplit
