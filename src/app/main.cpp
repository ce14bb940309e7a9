// mediasplit: the desktop program. It reads no command line; closing the
// window ends the process with status 0.
#include "app/app_look.h"
#include "app/audio_splitter_app.h"
#include "app/qt_translations.h"
#include "app/user_settings.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  mediasplit::apply_app_look();
  mediasplit::install_qt_translations(application);
  mediasplit::AudioSplitterApp app(mediasplit::qt_dnd_facts(), nullptr, {},
                                   mediasplit::user_settings());
  app.root().show();
  return application.exec();
}
