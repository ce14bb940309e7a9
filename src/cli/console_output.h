// Where the command line's report goes: log lines, JSON events, statuses and progress.
#pragma once

#include <cstdio>

#include <QString>

namespace mediasplit {

// The text of a progress bar: "[#####-----]  50%" (percent clamped to 0..100).
QString render_progress_bar(double percent, int width = 30);

// Where the command line's report goes: log lines to standard output, one per
// line, flushed at once; statuses, errors and (on a terminal) a progress bar
// that stays on the last line of standard error. Main thread only.
class ConsoleOutput {
 public:
  ConsoleOutput(std::FILE* out, std::FILE* err, bool live_progress);
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // With JSON events on, a log line goes out as {"event":"log",…}.
  void log_line(const QString& line);
  void set_json_events(bool on) { json_events_ = on; }
  bool json_events() const { return json_events_; }
  // One JSON event line on standard output.
  void event(const QString& json_line);
  void status(const QString& text);
  void error(const QString& text);
  void progress(double percent);
  // Takes the bar off the terminal before the program ends.
  void finish();

 private:
  void clear_bar();
  void draw_bar();

  std::FILE* out_;
  std::FILE* err_;
  const bool live_progress_;
  bool bar_shown_ = false;
  bool json_events_ = false;
  double percent_ = 0.0;
};

}  // namespace mediasplit
