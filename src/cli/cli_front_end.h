// The command line's front end to the batch engine, with Ctrl+C and signal handling.
#pragma once

#include <memory>
#include <optional>

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include "plan/split_settings.h"
#include "engine/batch_engine.h"
#include "engine/front_end.h"
#include "cli/cli_options.h"
#include "cli/console_output.h"

namespace mediasplit {

// The command line's front end to the batch engine: the settings are fixed
// by the options, log lines and statuses go to the console, and the run's
// end ends the event loop with the exit status. Every scheduled call runs on
// the thread that made this object (the main thread's event loop).
class CliFrontEnd final : public FrontEnd {
 public:
  explicit CliFrontEnd(ConsoleOutput& console);
  ~CliFrontEnd() override;

  // Starts the run and spins the event loop until it is over; returns the
  // exit status.
  int run(RunRequest request);

  // Ctrl+C: the first stops the run like the stop button, the next ends the
  // FFmpeg children at once (their unfinished pieces are removed).
  void interrupt();
  // SIGTERM, SIGHUP: like a second Ctrl+C, with the status 128 + `signal`.
  void terminate(int signal);

  void schedule(int delay_ms, std::function<void()> call) override;
  void flush_log_buffer(const QStringList& messages) override;
  void set_progress(double percent) override;
  void set_status(const QString& status) override;
  void show_error(const QString& title, const QString& text) override;
  void update_ui_state(bool processing) override;
  void file_finished(const FileReport& report) override;
  void piece_finished(const PieceReport& report) override;
  void run_ended(const RunSummary& summary) override;

 private:
  void finish(int status);

  ConsoleOutput& console_;
  QObject context_;  // scheduled calls run in its thread
  QEventLoop* loop_ = nullptr;

  bool started_ = false;
  bool refused_ = false;
  int interrupts_ = 0;
  std::optional<int> exit_status_;

  std::unique_ptr<BatchEngine> engine_;  // last: ends before the members it calls
};

}  // namespace mediasplit
