// Installs the interface language's translations: ours for English, Qt's own Chinese texts for
// Chinese.
#pragma once

#include "language/interface_language.h"

class QCoreApplication;
class QTranslator;

namespace mediasplit {

// The translators a language needed (owned by the application; null where
// none was installed).
struct InstalledTranslations {
  QTranslator* interface = nullptr;  // ours, for English
  QTranslator* qt = nullptr;         // Qt's own Chinese texts, for Chinese
};

// Every text in `language`: English takes our translation and leaves Qt's
// own texts as they come (English); Chinese keeps ours as written and takes
// Qt's Chinese catalogue. Installed before any window text exists.
InstalledTranslations install_translations(QCoreApplication& application,
                                           InterfaceLanguage language);

// Makes Qt's own texts (the buttons of file pickers and message boxes, the
// entries of standard context menus) Chinese, like the rest of the window,
// whatever the desktop's language. Returns the installed translator (owned
// by `application`), or null when Qt's Chinese catalogue is not installed:
// the window then works with Qt's English texts.
QTranslator* install_qt_translations(QCoreApplication& application);

}  // namespace mediasplit
