// mediasplit: the desktop program. `mediasplit [PATH...]` starts the window
// with those media in its source list; closing the window ends the process
// with status 0.
#include <variant>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>

#include "media/child_leftovers.h"
#include "ui/main_window.h"
#include "ui/remembered_settings.h"
#include "app/app_arguments.h"
#include "app/app_look.h"
#include "app/audio_splitter_app.h"
#include "app/qt_translations.h"
#include "app/user_settings.h"

namespace {

// Often enough that no ended opener lingers for long; each look is a few reads
// of /proc.
constexpr int kAdoptedReapIntervalMs = 5000;

}  // namespace

int main(int argc, char** argv) {
  using namespace mediasplit;
  if (const auto exit = early_app_exit(raw_app_arguments(argc, argv))) {
    return print_app_exit(*exit);
  }
  QApplication application(argc, argv);
  // Orphans of our children come to us, so that none outlives the run.
  mediasplit::become_child_subreaper();
  // What the folder opener starts detached comes to us as well, and no one
  // else waits for it once it ends.
  QTimer adopted_reaper;
  QObject::connect(&adopted_reaper, &QTimer::timeout, &reap_adopted_zombies);
  adopted_reaper.start(kAdoptedReapIntervalMs);
  const ParsedAppArguments parsed = parse_app_arguments(QApplication::arguments());
  if (const auto* exit = std::get_if<AppExit>(&parsed)) {
    return print_app_exit(*exit);
  }
  apply_app_look();
  std::unique_ptr<QSettings> settings = user_settings();
  // Chosen before any window text exists: a change applies at the next start.
  const InterfaceLanguage language =
      chosen_interface_language(read_interface_language(*settings), QLocale::system());
  install_translations(application, language);
  AudioSplitterApp app(qt_dnd_facts(), nullptr, {}, std::move(settings));
  open_startup_paths(app, std::get<AppStart>(parsed).paths, QDir::currentPath());
  app.root().show();
  return application.exec();
}
