// The composition root: one window, one batch engine, wired together.
#pragma once

#include <functional>
#include <memory>

#include <QSettings>

#include "ui/dnd_status.h"

namespace mediasplit {

class BatchEngine;
class MainWindow;
class UserPrompts;

// The composition root: owns the top-level window and the batch engine and
// wires the window's buttons and close request to the engine. One per process.
class AudioSplitterApp {
 public:
  // `prompts` answers pickers and error boxes (Qt's dialogs when null);
  // `exit_process` ends the process when the window is closed; `settings`
  // is where the window remembers its settings (none: nothing is kept).
  AudioSplitterApp(const DndFacts& dnd, UserPrompts* prompts = nullptr,
                   std::function<void()> exit_process = {},
                   std::unique_ptr<QSettings> settings = {});
  ~AudioSplitterApp();
  AudioSplitterApp(const AudioSplitterApp&) = delete;
  AudioSplitterApp& operator=(const AudioSplitterApp&) = delete;

  MainWindow& root() { return *root_; }
  BatchEngine& engine() { return *engine_; }

 private:
  void on_close_request();

  std::unique_ptr<UserPrompts> own_prompts_;
  std::function<void()> exit_process_;
  std::unique_ptr<QSettings> settings_;  // outlives the window that writes it
  std::unique_ptr<MainWindow> root_;
  // After the window: destroyed first, so no engine thread outlives its front end.
  std::unique_ptr<BatchEngine> engine_;
};

// The component name shown when no drag-and-drop component could be loaded.
inline const QString kDndComponentName = QStringLiteral("Qt");

}  // namespace mediasplit
