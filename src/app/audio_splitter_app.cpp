// Builds the window and the batch engine and wires buttons and close request between them.
#include "app/audio_splitter_app.h"

#include <cstdlib>

#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "engine/batch_engine.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace mediasplit {

AudioSplitterApp::AudioSplitterApp(const DndFacts& dnd, UserPrompts* prompts,
                                   std::function<void()> exit_process,
                                   std::unique_ptr<QSettings> settings)
    : own_prompts_(prompts ? nullptr : std::make_unique<QtUserPrompts>()),
      exit_process_(exit_process ? std::move(exit_process) : [] { std::_Exit(0); }),
      settings_(std::move(settings)) {
  UserPrompts& answers = prompts ? *prompts : *own_prompts_;
  root_ =
      std::make_unique<MainWindow>(answers, dnd.active, dnd_status_text(dnd, kDndComponentName));
  MainWindow* window = root_.get();
  window->use_settings_store(settings_.get());
  if (const QScreen* screen = window->screen()) {
    window->fit_to_screen(screen->availableGeometry());
  }
  QObject::connect(window, &MainWindow::start_requested, window,
                   [this, window] { engine_->start_processing(window->run_request()); });
  QObject::connect(window, &MainWindow::start_requested_with, window,
                   [this](const RunRequest& request) { engine_->start_processing(request); });
  QObject::connect(window, &MainWindow::open_folder_toggled, window,
                   [this](bool open) { engine_->set_open_folder_when_done(open); });
  QObject::connect(window, &MainWindow::stop_requested, window,
                   [this] { engine_->stop_processing(); });
  window->set_close_handler([this] { on_close_request(); });
  window->set_log_sink([this](const QString& line) {
    if (engine_) {
      engine_->log(line);
    }
  });

  QTimer::singleShot(60, window, [window] { window->deferred_ui_setup(); });
  // Last: the engine starts the result pump, which needs the finished window.
  engine_ = std::make_unique<BatchEngine>(*window);
}

AudioSplitterApp::~AudioSplitterApp() = default;

void AudioSplitterApp::on_close_request() {
  // Closing ends the process at once, also during a run: the children are
  // ended first so that no truncated piece is left behind, and no worker
  // thread is waited for.
  engine_->end_children_for_exit();
  exit_process_();
}

}  // namespace mediasplit
