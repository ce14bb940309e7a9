#include "cli/cli_front_end.h"

#include "media/user_error.h"
#include "split/result_queue.h"
#include "split/run_state.h"

#include <QUuid>
#include <exception>

namespace mediasplit {

namespace {

const QString kFailedFilePrefix = QStringLiteral("处理失败 [");

}  // namespace

CliFrontEnd::CliFrontEnd(SplitSettings settings, ConsoleOutput& console)
    : settings_(std::move(settings)), console_(console) {
  poll_timer_.setSingleShot(true);
  poll_timer_.setInterval(50);
  QObject::connect(&poll_timer_, &QTimer::timeout, &context_, [this] { try_finish(); });
  engine_ = std::make_unique<BatchEngine>(*this);
}

CliFrontEnd::~CliFrontEnd() { engine_.reset(); }

int CliFrontEnd::run(const QStringList& sources, const QString& thread_text) {
  engine_->start_processing(sources, thread_text);
  if (!exit_status_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return exit_status_.value_or(kExitFailed);
}

void CliFrontEnd::interrupt() {
  ++interrupts_;
  if (interrupts_ == 1 && started_ && !over_) {
    console_.error(QStringLiteral(
        "mediasplit-cli: stopping after the pieces in progress (Ctrl+C again to end them now)"));
    engine_->stop_processing();
    return;
  }
  engine_->end_children_for_exit();
  finish(kExitInterrupted);
}

void CliFrontEnd::schedule(int delay_ms, std::function<void()> call) {
  pending_calls_.fetch_add(1);
  // Hop onto the main thread first, then wait there: same-delay calls keep
  // the order in which they were scheduled, whichever thread scheduled them.
  QTimer::singleShot(0, &context_, [this, delay_ms, call = std::move(call)] {
    if (delay_ms <= 0) {
      run_scheduled(call, false);
      return;
    }
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, &context_,
                       [this, call] { run_scheduled(call, true); });
  });
}

void CliFrontEnd::run_scheduled(const std::function<void()>& call, bool delayed) {
  if (!exit_status_) {
    try {
      call();
    } catch (const std::exception& error) {
      console_.error(QStringLiteral("mediasplit-cli: ") + error_message(error));
    }
  }
  if (delayed) {
    ++delayed_calls_run_;
  }
  pending_calls_.fetch_sub(1);
  try_finish();
}

void CliFrontEnd::flush_log_buffer(const QStringList& messages) {
  for (const QString& line : messages) {
    if (line.startsWith(kFailedFilePrefix)) {
      ++failed_files_;
    }
    console_.log_line(line);
  }
}

void CliFrontEnd::set_progress(double percent) { console_.progress(percent); }

void CliFrontEnd::set_status(const QString& status) {
  if (marker_pending_ && status == flush_marker_) {
    marker_pending_ = false;
    marker_seen_ = true;
    return;
  }
  console_.status(status);
}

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
    return;
  }
  if (started_) {
    over_ = true;
    try_finish();
  }
}

// The engine reports the run's end (reset_ui) before its last messages need
// have passed the result pump, and after a stop the workers are still
// finishing their pieces. The program ends only once (1) no worker of a
// stopped run holds a file any more, (2) the folder opening due 500 ms after
// completion has run, (3) no scheduled call is outstanding and (4) a marker
// sent through result_queue came out of the pump, so every line queued
// before it has been printed.
void CliFrontEnd::try_finish() {
  if (exit_status_ || !over_) {
    return;
  }
  const std::shared_ptr<RunState> run = engine_->current_run();
  if (run && run->stop_event.load()) {
    // Workers of a stopped run still finish the piece they are cutting.
    if (run->work_queue.unfinished() > 0) {
      poll_timer_.start();
      return;
    }
  }
  if (run && run->processing_completed.load() && settings_.open_folder &&
      !run->output_dirs_snapshot().empty() && delayed_calls_run_ == 0) {
    return;
  }
  if (pending_calls_.load() > 0) {
    marker_seen_ = false;
    return;
  }
  if (!marker_seen_) {
    if (!marker_pending_) {
      marker_pending_ = true;
      flush_marker_ = QStringLiteral("mediasplit-cli flush ") + QUuid::createUuid().toString();
      engine_->result_queue().put(ResultMessage::status(flush_marker_));
    }
    return;
  }
  finish(outcome_status());
}

int CliFrontEnd::outcome_status() const {
  if (interrupts_ > 0) {
    return kExitInterrupted;
  }
  if (refused_) {
    return kExitUsage;
  }
  const std::shared_ptr<RunState> run = engine_->current_run();
  if (run && run->processing_completed.load() && failed_files_ == 0) {
    return kExitOk;
  }
  return kExitFailed;
}

void CliFrontEnd::finish(int status) {
  if (exit_status_) {
    return;
  }
  exit_status_ = status;
  poll_timer_.stop();
  console_.finish();
  if (loop_) {
    loop_->exit(status);
  }
}

}  // namespace mediasplit
