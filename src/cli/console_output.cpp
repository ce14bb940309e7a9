// Writes log lines to stdout and statuses, errors and a live progress bar to stderr.
#include "cli/console_output.h"

#include <algorithm>
#include <cmath>

#include "cli/json_events.h"

namespace mediasplit {

namespace {

// Flushing on each call keeps the bar's removal, the line and the redraw in order across two
// separately buffered streams.
void write_text(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

QString render_progress_bar(double percent, int width) {
  // NaN and both infinities count as 0, since casting NaN to int would be undefined.
  const double clamped = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
  // Rounded down, so only 100 fills the bar: 99.9 at width 30 gives 29 marks and "99%".
  const int filled = static_cast<int>(std::floor(clamped / 100.0 * width));
  return QStringLiteral("[") + QString(filled, QLatin1Char('#')) +
         QString(width - filled, QLatin1Char('-')) + QStringLiteral("] ") +
         QStringLiteral("%1%").arg(static_cast<int>(std::floor(clamped)), 3);
}

ConsoleOutput::ConsoleOutput(std::FILE* out, std::FILE* err, bool live_progress)
    : out_(out), err_(err), live_progress_(live_progress) {}

ConsoleOutput::~ConsoleOutput() { finish(); }

void ConsoleOutput::log_line(const QString& line) {
  if (json_events_) {
    // event() clears and redraws the bar itself.
    event(json_log_event(line));
    return;
  }
  // Standard output may share the terminal with the bar.
  clear_bar();
  write_text(out_, line + QLatin1Char('\n'));
  draw_bar();
}

void ConsoleOutput::event(const QString& json_line) {
  clear_bar();
  write_text(out_, json_line + QLatin1Char('\n'));
  draw_bar();
}

void ConsoleOutput::status(const QString& text) {
  clear_bar();
  write_text(err_, text + QLatin1Char('\n'));
  draw_bar();
}

void ConsoleOutput::error(const QString& text) {
  clear_bar();
  write_text(err_, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
  draw_bar();
}

void ConsoleOutput::progress(double percent) {
  percent_ = percent;
  if (live_progress_) {
    // Until the first progress call on a terminal, clear_bar() and draw_bar() write nothing.
    bar_shown_ = true;
    draw_bar();
  }
}

void ConsoleOutput::finish() {
  clear_bar();
  // Reset only after clear_bar(), which needs it set; a repeated finish(), as from the destructor,
  // then writes nothing.
  bar_shown_ = false;
}

void ConsoleOutput::clear_bar() {
  if (bar_shown_) {
    // Back to column 0, then erase to the line's end; bar_shown_ stays set so that draw_bar() can
    // restore the bar.
    write_text(err_, QStringLiteral("\r\x1b[K"));
  }
}

void ConsoleOutput::draw_bar() {
  if (bar_shown_) {
    // The padded percentage keeps the length constant, so each redraw fully covers the last.
    write_text(err_, QStringLiteral("\r") + render_progress_bar(percent_));
  }
}

}  // namespace mediasplit
