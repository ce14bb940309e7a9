// The interface through which the engine reports to whatever drives it.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "outputs/run_report.h"

namespace mediasplit {

// What the batch engine needs of whatever drives it: the window, the
// command line or a test. Only schedule() may be called from any thread;
// the engine calls everything else through schedule(), so on the front
// end's own thread. What a run does comes from its RunRequest alone.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Runs `call` on the front end's thread after `delay_ms`; calls scheduled
  // with the same delay run in the order in which they were scheduled.
  virtual void schedule(int delay_ms, std::function<void()> call) = 0;

  // Appends a batch of log lines (drops them when the log view is gone).
  virtual void flush_log_buffer(const QStringList& messages) = 0;
  virtual void set_progress(double percent) = 0;
  // The title becomes "媒体分割工具 - {status}".
  virtual void set_status(const QString& status) = 0;
  virtual void show_error(const QString& title, const QString& text) = 0;
  // Running (true) or idle (false) availability of the controls.
  virtual void update_ui_state(bool processing) = 0;

  // Outcomes as data, in order with the log lines. A front end that only
  // shows the log may leave them alone.
  virtual void file_finished(const FileReport& report) { (void)report; }
  virtual void piece_finished(const PieceReport& report) { (void)report; }
  // Once per run, after every other message of that run.
  virtual void run_ended(const RunSummary& summary) { (void)summary; }
};

}  // namespace mediasplit
