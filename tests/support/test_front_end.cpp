// Runs scheduled engine calls on its own thread or the caller's and records what they show.
#include "support/test_front_end.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include "engine/thread_count.h"
#include "support/hang_bound.h"

namespace mediasplit::testing {

// Queues scheduled calls by due time and runs them on a dispatcher thread or inside the caller's
// waits. What the engine shows becomes one list of events, which the getters copy and filter. One
// mutex guards queue, events and settings; scheduling, recording and finishing a call raise
// version_ and notify changed_, on which dispatcher and waits sleep. Scheduled calls and wait
// predicates run with the mutex released, so they can schedule, record or read without deadlock.
TestFrontEnd::TestFrontEnd(Mode mode, SplitSettings settings)
    : mode_(mode), settings_(std::move(settings)) {
  if (mode_ == Mode::OwnThread) {
    // dispatch_loop() takes this mutex first, so no call can run before own_thread_id_ is set
    // below.
    std::unique_lock lock(mutex_);
    dispatcher_ = std::thread([this] { dispatch_loop(); });
    own_thread_id_ = dispatcher_.get_id();
  } else {
    own_thread_id_ = std::this_thread::get_id();
  }
}

// Calls still queued are dropped without running. One already running on the dispatcher finishes
// first, because join() waits for it.
TestFrontEnd::~TestFrontEnd() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    calls_.clear();
  }
  changed_.notify_all();
  if (dispatcher_.joinable()) {
    dispatcher_.join();
  }
}

void TestFrontEnd::schedule(int delay_ms, std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    // A call still running during destruction may schedule another; it is ignored, so the cleared
    // queue stays empty.
    if (quit_) {
      return;
    }
    // A negative delay counts as 0. The sequence number keeps keys unique and orders ties: of two
    // calls due at the same instant with numbers 4 and 5, 4 runs first and neither replaces the
    // other.
    const Key key{Clock::now() + std::chrono::milliseconds(std::max(0, delay_ms)), next_seq_++};
    calls_.emplace(key, std::move(call));
    ++version_;
  }
  changed_.notify_all();
}

SplitSettings TestFrontEnd::current_settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

RunRequest TestFrontEnd::request(const QStringList& files, const QString& thread_text) const {
  return RunRequest{current_settings(), files,
                    max_threads_from_text(thread_text, QThread::idealThreadCount())};
}

void TestFrontEnd::set_settings(const SplitSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

// `change` runs with the mutex held, so no reader sees half a change. It must not call back into
// this front end: the mutex is not recursive.
void TestFrontEnd::change_settings(const std::function<void(SplitSettings&)>& change) {
  std::lock_guard lock(mutex_);
  change(settings_);
}

void TestFrontEnd::set_log_view_gone(bool gone) {
  std::lock_guard lock(mutex_);
  log_view_gone_ = gone;
}

// The caller must hold mutex_. One call from another thread sets the flag for good; later correct
// calls do not clear it.
bool TestFrontEnd::on_own_thread_check() {
  const bool on_own = std::this_thread::get_id() == own_thread_id_;
  if (!on_own) {
    off_thread_call_ = true;
  }
  return on_own;
}

void TestFrontEnd::record(Event event) {
  {
    std::lock_guard lock(mutex_);
    on_own_thread_check();
    // Checked after the thread check, so a dropped log line still counts as an off-thread call.
    if (event.kind == Event::Kind::Log && log_view_gone_) {
      return;
    }
    // Stamped under the lock, so times never run backwards along the list.
    event.at = Clock::now();
    events_.push_back(std::move(event));
    ++version_;
  }
  changed_.notify_all();
}

namespace {

TestFrontEnd::Event event_of(TestFrontEnd::Event::Kind kind, const QString& text = {},
                             const QString& detail = {}, double value = 0.0) {
  TestFrontEnd::Event event;
  event.kind = kind;
  event.text = text;
  event.detail = detail;
  event.value = value;
  return event;
}

}  // namespace

// Each line is its own event under its own lock, so events from other threads can land between the
// lines of a batch.
void TestFrontEnd::flush_log_buffer(const QStringList& messages) {
  for (const QString& line : messages) {
    record(event_of(Event::Kind::Log, line));
  }
}

void TestFrontEnd::set_progress(double percent) {
  record(event_of(Event::Kind::Progress, {}, {}, percent));
}

void TestFrontEnd::set_status(const QString& status) {
  record(event_of(Event::Kind::Status, status));
}

void TestFrontEnd::show_error(const QString& title, const QString& text) {
  record(event_of(Event::Kind::Error, title, text));
}

void TestFrontEnd::update_ui_state(bool processing) {
  record(event_of(Event::Kind::UiState, {}, {}, processing ? 1.0 : 0.0));
}

void TestFrontEnd::file_finished(const FileReport& report) {
  Event event = event_of(Event::Kind::FileDone, report.file_path, report.error);
  event.file = report;
  record(std::move(event));
}

void TestFrontEnd::piece_finished(const PieceReport& report) {
  Event event = event_of(Event::Kind::PieceDone, report.target);
  event.piece = report;
  record(std::move(event));
}

void TestFrontEnd::run_ended(const RunSummary& summary) {
  Event event = event_of(Event::Kind::RunEnded);
  event.summary = summary;
  record(std::move(event));
}

std::vector<FileReport> TestFrontEnd::file_reports() const {
  std::vector<FileReport> reports;
  for (const Event& event : events()) {
    if (event.file) {
      reports.push_back(*event.file);
    }
  }
  return reports;
}

std::vector<PieceReport> TestFrontEnd::piece_reports() const {
  std::vector<PieceReport> reports;
  for (const Event& event : events()) {
    if (event.piece) {
      reports.push_back(*event.piece);
    }
  }
  return reports;
}

std::vector<RunSummary> TestFrontEnd::run_summaries() const {
  std::vector<RunSummary> summaries;
  for (const Event& event : events()) {
    if (event.summary) {
      summaries.push_back(*event.summary);
    }
  }
  return summaries;
}

// Counts runs since construction, not since this call: waiting for a second run needs a count of
// 2.
bool TestFrontEnd::wait_for_run_end(int count, std::chrono::milliseconds timeout) {
  return wait_until([&] { return static_cast<int>(run_summaries().size()) >= count; }, timeout);
}

std::vector<TestFrontEnd::Event> TestFrontEnd::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

QStringList TestFrontEnd::log_lines() const {
  QStringList lines;
  for (const Event& event : events()) {
    if (event.kind == Event::Kind::Log) {
      lines << event.text;
    }
  }
  return lines;
}

QList<double> TestFrontEnd::progress_values() const {
  QList<double> values;
  for (const Event& event : events()) {
    if (event.kind == Event::Kind::Progress) {
      values << event.value;
    }
  }
  return values;
}

QStringList TestFrontEnd::statuses() const {
  QStringList values;
  for (const Event& event : events()) {
    if (event.kind == Event::Kind::Status) {
      values << event.text;
    }
  }
  return values;
}

QList<bool> TestFrontEnd::ui_states() const {
  QList<bool> values;
  for (const Event& event : events()) {
    if (event.kind == Event::Kind::UiState) {
      values << (event.value != 0.0);
    }
  }
  return values;
}

QList<QPair<QString, QString>> TestFrontEnd::error_boxes() const {
  QList<QPair<QString, QString>> values;
  for (const Event& event : events()) {
    if (event.kind == Event::Kind::Error) {
      values.append({event.text, event.detail});
    }
  }
  return values;
}

QString TestFrontEnd::title() const {
  const QStringList all = statuses();
  return all.isEmpty() ? QString() : QStringLiteral("媒体分割工具 - ") + all.last();
}

bool TestFrontEnd::all_calls_on_own_thread() const {
  std::lock_guard lock(mutex_);
  return !off_thread_call_;
}

int TestFrontEnd::pending_calls() const {
  std::lock_guard lock(mutex_);
  // The running count goes up in the same locked step that takes a call off the queue, so a call
  // never vanishes from this sum before it has finished.
  return static_cast<int>(calls_.size()) + running_calls_;
}

// Takes one call at a time and reads the clock anew, so a call scheduled with delay 0 by another
// call runs in the same pass.
void TestFrontEnd::run_due_calls() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (quit_ || calls_.empty() || calls_.begin()->first.first > Clock::now()) {
        return;
      }
      call = std::move(calls_.begin()->second);
      calls_.erase(calls_.begin());
      ++running_calls_;
    }
    call();
    finish_call();
  }
}

void TestFrontEnd::finish_call() {
  {
    std::lock_guard lock(mutex_);
    --running_calls_;
    ++version_;
  }
  changed_.notify_all();
}

void TestFrontEnd::dispatch_loop() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (calls_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto due = calls_.begin()->first.first;
    if (due > Clock::now()) {
      // A newly scheduled call wakes this wait and the loop looks at the head again: with the head
      // due in 500 ms, a new call due in 20 ms still runs on time.
      changed_.wait_until(lock, due);
      continue;
    }
    auto call = std::move(calls_.begin()->second);
    calls_.erase(calls_.begin());
    ++running_calls_;
    lock.unlock();
    call();
    finish_call();
    lock.lock();
  }
}

bool TestFrontEnd::wait_until(const std::function<bool()>& pred,
                              std::chrono::milliseconds timeout) {
  // Also looks again every few milliseconds, for conditions outside the
  // front end (files, threads).
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  const auto deadline = Clock::now() + hang_bound(timeout);
  for (;;) {
    if (mode_ == Mode::CallerThread) {
      run_due_calls();
    }
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      // Read before the predicate runs. A change that lands after the predicate looked makes
      // version_ differ from `seen`, so the wait below is skipped and the change is not missed.
      seen = version_;
    }
    // Tested before the deadline, so even a zero timeout gets one look.
    if (pred()) {
      return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      return false;
    }
    std::unique_lock lock(mutex_);
    auto wake = std::min(deadline, now + kPollInterval);
    if (mode_ == Mode::CallerThread && !calls_.empty()) {
      // Without a dispatcher this thread must wake for the next call itself: one due in 3 ms cuts
      // the 10 ms poll to 3.
      wake = std::min(wake, calls_.begin()->first.first);
    }
    if (version_ == seen) {
      changed_.wait_until(lock, wake);
    }
  }
}

// Each look scans from the first line, so a line logged before the wait also matches. Gives
// nullopt on timeout.
std::optional<QString> TestFrontEnd::wait_for_log_line(
    const std::function<bool(const QString&)>& pred, std::chrono::milliseconds timeout) {
  std::optional<QString> found;
  wait_until(
      [&] {
        for (const QString& line : log_lines()) {
          if (pred(line)) {
            found = line;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

bool TestFrontEnd::wait_for_log(const QString& line, std::chrono::milliseconds timeout) {
  return wait_for_log_line([&](const QString& candidate) { return candidate == line; }, timeout)
      .has_value();
}

// Matches any status shown so far, even one since replaced, while wait_for_ui_state() looks only
// at the latest state.
bool TestFrontEnd::wait_for_status(const QString& status, std::chrono::milliseconds timeout) {
  return wait_until([&] { return statuses().contains(status); }, timeout);
}

bool TestFrontEnd::wait_for_ui_state(bool processing, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        const QList<bool> states = ui_states();
        return !states.isEmpty() && states.last() == processing;
      },
      timeout);
}

bool TestFrontEnd::wait_for_error_box(std::chrono::milliseconds timeout) {
  return wait_until([&] { return !error_boxes().isEmpty(); }, timeout);
}

void TestFrontEnd::process_events(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // The predicate's deadline is unscaled, so a larger timeout scale does not lengthen this wait.
  wait_until([&] { return Clock::now() >= deadline; }, duration);
  if (mode_ == Mode::CallerThread) {
    // Catches calls that fell due between the last pass inside the wait and its end.
    run_due_calls();
  }
}

// Linux keeps at most 15 bytes of a thread name, so a longer prefix matches nothing. A thread that
// ends before its file is opened is not counted.
int count_threads_named(const QString& prefix) {
  int count = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) &&
        QString::fromUtf8(comm.readAll()).trimmed().startsWith(prefix)) {
      ++count;
    }
  }
  return count;
}

}  // namespace mediasplit::testing
