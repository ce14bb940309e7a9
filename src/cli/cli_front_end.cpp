// Runs the batch engine from the command line: fixed settings, console report, exit status.
#include "cli/cli_front_end.h"

#include <exception>

#include <QTimer>

#include "media/user_error.h"
#include "cli/json_events.h"

namespace mediasplit {

CliFrontEnd::CliFrontEnd(ConsoleOutput& console) : console_(console) {
  engine_ = std::make_unique<BatchEngine>(*this);
}

CliFrontEnd::~CliFrontEnd() { engine_.reset(); }

int CliFrontEnd::run(RunRequest request) {
  engine_->start_processing(std::move(request));
  if (!exit_status_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  // A probe that a stop left behind must not keep the program, nor outlive it.
  engine_->end_children_for_exit();
  return exit_status_.value_or(kExitFailed);
}

void CliFrontEnd::interrupt() {
  ++interrupts_;
  if (interrupts_ == 1 && started_ && !exit_status_) {
    console_.error(QStringLiteral(
        "mediasplit-cli: stopping after the pieces in progress (Ctrl+C again to end them now)"));
    engine_->stop_processing();
    return;
  }
  engine_->end_children_for_exit();
  finish(kExitInterrupted);
}

void CliFrontEnd::terminate(int signal) {
  engine_->end_children_for_exit();
  finish(128 + signal);
}

void CliFrontEnd::schedule(int delay_ms, std::function<void()> call) {
  // Hop onto the main thread first, then wait there: same-delay calls keep
  // the order in which they were scheduled, whichever thread scheduled them.
  QTimer::singleShot(0, &context_, [this, delay_ms, call = std::move(call)] {
    const auto run_call = [this, call] {
      if (exit_status_) {
        return;
      }
      try {
        call();
      } catch (const std::exception& error) {
        console_.error(QStringLiteral("mediasplit-cli: ") + error_message(error));
      }
    };
    if (delay_ms <= 0) {
      run_call();
      return;
    }
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, &context_, run_call);
  });
}

void CliFrontEnd::flush_log_buffer(const QStringList& messages) {
  for (const QString& line : messages) {
    console_.log_line(line);
  }
}

void CliFrontEnd::set_progress(double percent) { console_.progress(percent); }

void CliFrontEnd::set_status(const QString& status) { console_.status(status); }

void CliFrontEnd::show_error(const QString& title, const QString& text) {
  console_.error(title + QStringLiteral(": ") + text);
  refused_ = true;
  if (!started_) {
    finish(interrupts_ > 0 ? kExitInterrupted : kExitUsage);
  }
}

void CliFrontEnd::update_ui_state(bool processing) {
  if (processing) {
    started_ = true;
  }
}

void CliFrontEnd::file_finished(const FileReport& report) {
  if (console_.json_events()) {
    console_.event(json_file_event(report));
  }
}

void CliFrontEnd::piece_finished(const PieceReport& report) {
  if (console_.json_events()) {
    console_.event(json_piece_event(report));
  }
}

// Comes after every line of the run, the folder opening's included.
void CliFrontEnd::run_ended(const RunSummary& summary) {
  if (console_.json_events() && !exit_status_) {
    console_.event(json_run_event(summary));
  }
  if (interrupts_ > 0) {
    finish(kExitInterrupted);
  } else if (refused_) {
    finish(kExitUsage);
  } else {
    const bool all_done = summary.completed && summary.failed == 0 && summary.stopped == 0 &&
                          summary.manifests_failed == 0;
    finish(all_done ? kExitOk : kExitFailed);
  }
}

void CliFrontEnd::finish(int status) {
  if (exit_status_) {
    return;
  }
  exit_status_ = status;
  console_.finish();
  if (loop_) {
    loop_->exit(status);
  }
}

}  // namespace mediasplit
