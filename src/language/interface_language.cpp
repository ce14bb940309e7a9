// Picks the interface language and installs the built-in English translation.
#include "language/interface_language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace mediasplit {

// Settles on one of two interface languages and installs the translator it needs. A recognised
// code decides; otherwise the desktop's locale does. The result then goes to
// install_interface_translation(), which loads a translation for English alone.
std::optional<InterfaceLanguage> parse_interface_language(const QString& code) {
  // The match is exact: "EN" or "en_US" gives nothing, and chosen_interface_language() then
  // follows the desktop.
  if (code == QLatin1String("zh")) {
    return InterfaceLanguage::Chinese;
  }
  if (code == QLatin1String("en")) {
    return InterfaceLanguage::English;
  }
  return std::nullopt;
}

QString interface_language_code(InterfaceLanguage language) {
  return language == InterfaceLanguage::English ? QStringLiteral("en") : QStringLiteral("zh");
}

InterfaceLanguage system_interface_language(const QLocale& system) {
  const QLocale::Language language = system.language();
  return language == QLocale::Chinese || language == QLocale::C ? InterfaceLanguage::Chinese
                                                                : InterfaceLanguage::English;
}

InterfaceLanguage chosen_interface_language(const QString& code, const QLocale& system) {
  return parse_interface_language(code).value_or(system_interface_language(system));
}

QTranslator* install_interface_translation(QCoreApplication& application,
                                           InterfaceLanguage language) {
  if (language == InterfaceLanguage::Chinese) {
    return nullptr;  // the texts are Chinese as written
  }
  auto* translator = new QTranslator(&application);
  // Built from translations/mediasplit_en.ts into the programs' resources.
  if (!translator->load(QStringLiteral(":/i18n/mediasplit_en.qm")) ||
      !QCoreApplication::installTranslator(translator)) {
    // Deleting it also detaches it from its parent, the application, which would otherwise keep it
    // until its own end.
    delete translator;
    // Chinese returns null too, so a caller tells a failure apart by the language it passed.
    return nullptr;
  }
  return translator;
}

}  // namespace mediasplit
