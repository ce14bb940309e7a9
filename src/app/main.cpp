// mediasplit: the desktop program. It reads no command line; closing the
// window ends the process with status 0.
#include "app/app_look.h"
#include "app/audio_splitter_app.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  mediasplit::apply_app_look();
  mediasplit::AudioSplitterApp app(mediasplit::qt_dnd_facts());
  app.root().show();
  return application.exec();
}
