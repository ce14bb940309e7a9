// Makes Qt's own texts Chinese; the window still works when the catalogue is missing.
#pragma once

class QCoreApplication;
class QTranslator;

namespace mediasplit {

// Makes Qt's own texts (the buttons of file pickers and message boxes, the
// entries of standard context menus) Chinese, like the rest of the window,
// whatever the desktop's language. Returns the installed translator (owned
// by `application`), or null when Qt's Chinese catalogue is not installed:
// the window then works with Qt's English texts.
QTranslator* install_qt_translations(QCoreApplication& application);

}  // namespace mediasplit
