// A front end for engine tests: runs scheduled calls and waits for what a test expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "plan/split_settings.h"
#include "engine/front_end.h"
#include "engine/run_request.h"

namespace mediasplit::testing {

// A FrontEnd for tests: runs the scheduled calls like a window's event loop
// and records everything the engine shows, with waits for what a test expects.
//
//   OwnThread:    a thread of its own runs the calls as they fall due.
//   CallerThread: the calls run on the thread that made the front end, inside
//                 its waits (wait_for_*, wait_until, process_events).
//
//   TestFrontEnd front_end;
//   BatchEngine engine(front_end);
//   engine.start_processing(front_end.request({path}, "2"));
//   ASSERT_TRUE(front_end.wait_for_status("处理完成"));
class TestFrontEnd : public FrontEnd {
 public:
  enum class Mode { OwnThread, CallerThread };

  // One thing the front end was told to show, in the order it was shown.
  struct Event {
    enum class Kind { Log, Progress, Status, UiState, Error, FileDone, PieceDone, RunEnded };
    Kind kind = Kind::Log;
    QString text;        // log line, status, error title
    QString detail;      // error text
    double value = 0.0;  // progress; ui state as 1 (running) or 0 (idle)
    std::chrono::steady_clock::time_point at;
    std::optional<FileReport> file;     // FileDone
    std::optional<PieceReport> piece;   // PieceDone
    std::optional<RunSummary> summary;  // RunEnded
  };

  // Bounds a hang only; stretched by MEDIASPLIT_TEST_TIMEOUT_SCALE.
  static constexpr std::chrono::milliseconds kDefaultTimeout{120000};

  explicit TestFrontEnd(Mode mode = Mode::OwnThread, SplitSettings settings = {});
  ~TestFrontEnd() override;
  TestFrontEnd(const TestFrontEnd&) = delete;
  TestFrontEnd& operator=(const TestFrontEnd&) = delete;

  // FrontEnd.
  void schedule(int delay_ms, std::function<void()> call) override;

  void flush_log_buffer(const QStringList& messages) override;
  void set_progress(double percent) override;
  void set_status(const QString& status) override;
  void show_error(const QString& title, const QString& text) override;
  void update_ui_state(bool processing) override;
  void file_finished(const FileReport& report) override;
  void piece_finished(const PieceReport& report) override;
  void run_ended(const RunSummary& summary) override;

  // What the controls hold; current_settings() hands out a copy.
  SplitSettings current_settings() const;
  void set_settings(const SplitSettings& settings);
  // A run of `files` with the settings held now and the thread count that
  // the window's drop-down text `thread_text` gives.
  RunRequest request(const QStringList& files, const QString& thread_text) const;
  void change_settings(const std::function<void(SplitSettings&)>& change);

  // From here on log batches are dropped, as when the log view is gone.
  void set_log_view_gone(bool gone);

  // What was shown so far.
  std::vector<Event> events() const;
  QStringList log_lines() const;
  QList<double> progress_values() const;
  QStringList statuses() const;
  QList<bool> ui_states() const;                       // every update_ui_state call, in order
  QList<QPair<QString, QString>> error_boxes() const;  // (title, text)
  QString title() const;
  std::vector<FileReport> file_reports() const;
  std::vector<PieceReport> piece_reports() const;
  std::vector<RunSummary> run_summaries() const;
  // Waits until `count` runs have ended.
  bool wait_for_run_end(int count = 1,
                        std::chrono::milliseconds timeout =
                            kDefaultTimeout);  // "媒体分割工具 - {status}", or "" before any status
  // True while every front-end call ran on the front end's own thread.
  bool all_calls_on_own_thread() const;
  // Scheduled calls not yet run, counting the one running now.
  int pending_calls() const;

  // Waits until `pred` holds (checked after every change and every 10 ms),
  // running due calls meanwhile in CallerThread mode. False on timeout.
  bool wait_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = kDefaultTimeout);
  // The first log line that `pred` accepts, once one arrived.
  std::optional<QString> wait_for_log_line(const std::function<bool(const QString&)>& pred,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits for a log line equal to `line`.
  bool wait_for_log(const QString& line, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_for_status(const QString& status, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the latest update_ui_state call gave `processing`.
  bool wait_for_ui_state(bool processing, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_for_error_box(std::chrono::milliseconds timeout = kDefaultTimeout);
  // CallerThread mode: runs the calls that fall due within `duration`.
  void process_events(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

 private:
  using Clock = std::chrono::steady_clock;
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  void record(Event event);
  bool on_own_thread_check();
  // Runs every call due now; returns after the queue has none due.
  void run_due_calls();
  void finish_call();
  void dispatch_loop();

  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t version_ = 0;
  std::uint64_t next_seq_ = 0;
  std::map<Key, std::function<void()>> calls_;
  int running_calls_ = 0;
  bool quit_ = false;
  SplitSettings settings_;
  bool log_view_gone_ = false;
  std::vector<Event> events_;
  bool off_thread_call_ = false;
  std::thread::id own_thread_id_;
  std::thread dispatcher_;
};

// Threads of this process whose name starts with `prefix` (Linux: from
// /proc/self/task/*/comm; 0 elsewhere).
int count_threads_named(const QString& prefix);

}  // namespace mediasplit::testing
