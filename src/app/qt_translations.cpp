// Loads Qt's Chinese catalogue or our English translation, so that Qt's own dialogs match the
// window.
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mediasplit {

QTranslator* install_qt_translations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

InstalledTranslations install_translations(QCoreApplication& application,
                                           InterfaceLanguage language) {
  if (language == InterfaceLanguage::English) {
    return {install_interface_translation(application, language), nullptr};
  }
  return {nullptr, install_qt_translations(application)};
}

}  // namespace mediasplit
