// What the main window shows of a run: each file's state, the time left,
// files added meanwhile, the end of the run and the question on closing.
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include "ui/drop_targets.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace mediasplit {

namespace {

// Keeps what the window shows of a run, with file states held by path in file_states_ so they do
// not depend on rows. begin_run_view resets it all; piece and file reports then advance the
// states, set_progress refreshes the time left, and run_ended settles unfinished files, clears the
// time left and reports failures. run_files_ is the set of files the run works on, which the
// source list may drift away from while it goes on.
const QColor kFailedColour(0xdc, 0x26, 0x26);

}  // namespace

std::optional<FileState> MainWindow::file_state(const QString& file) const {
  const auto found = file_states_.constFind(file);
  if (found == file_states_.cend()) {
    return std::nullopt;
  }
  return *found;
}

void MainWindow::begin_run_view() {
  // plan_run_sources_ is filled only while start_plan_run emits its signal; at other times the run
  // covers the whole list.
  const QStringList items = plan_run_sources_.isEmpty() ? source_items_.items() : plan_run_sources_;
  run_files_ = QSet<QString>(items.cbegin(), items.cend());
  // Clearing drops the last run's results and any next-run marks; in a run of one reviewed file,
  // the other rows therefore show no state.
  file_states_.clear();
  for (const QString& file : items) {
    file_states_.insert(file, FileState{});
  }
  run_failures_.clear();
  run_pieces_ = 0;
  run_percent_ = 0.0;
  time_left_.clear();
  // Also makes the clock valid, which set_progress requires before it estimates anything.
  run_clock_.start();
  mark_run_failed(false);
  _refresh_source_list();
  refresh_title();
}

void MainWindow::end_run_view() {
  time_left_.clear();
  if (time_left_label) {
    time_left_label->clear();
  }
  refresh_title();
}

// Stores the state before touching the row, because show_row_state reads it back from
// file_states_.
void MainWindow::set_file_state(const QString& file, const FileState& state) {
  file_states_.insert(file, state);
  // Rows follow source_items; a file removed meanwhile has no row.
  const qsizetype row = source_items_.items().indexOf(file);
  if (row >= 0) {
    show_row_state(static_cast<int>(row));
  }
}

void MainWindow::show_row_state(int row) {
  QListWidgetItem* item = src_list->item(row);
  if (!item) {
    return;
  }
  const auto found = file_states_.constFind(source_items_.items().at(row));
  if (found == file_states_.cend()) {
    // An empty QVariant wipes the text a row may still carry from an earlier state.
    item->setData(kStateRole, QVariant());
    item->setToolTip(QString());
    return;
  }
  item->setData(kStateRole, state_text(*found));
  item->setToolTip(found->stage == FileState::Stage::Failed ? found->reason : QString());
}

// `before` is the list as it stood before the change. With a and b in the run, adding c marks c
// and logs a count of 1; removing b and adding it again marks nothing, since run_files_ still
// holds it.
void MainWindow::note_files_for_next_run(const QStringList& before) {
  if (!processing_) {
    return;
  }
  const QSet<QString> known(before.cbegin(), before.cend());
  int added = 0;
  for (const QString& file : source_items_.items()) {
    if (!known.contains(file) && !run_files_.contains(file)) {
      FileState next;
      next.stage = FileState::Stage::NextRun;
      set_file_state(file, next);
      ++added;
    }
  }
  if (added > 0 && log_sink_) {
    log_sink_(tr("[提示] 运行中添加的 %1 个文件将在下次运行时处理").arg(added));
  }
}

void MainWindow::piece_finished(const PieceReport& report) {
  // Counted ahead of the check below, as the time estimate uses the pieces of the whole run.
  ++run_pieces_;
  if (!run_files_.contains(report.file_path)) {
    return;
  }
  FileState state = file_states_.value(report.file_path);
  state.stage = FileState::Stage::Working;
  ++state.done;
  state.planned = report.pieces_planned;
  set_file_state(report.file_path, state);
}

void MainWindow::file_finished(const FileReport& report) {
  const FileState state = finished_state(report);
  if (state.stage == FileState::Stage::Failed) {
    // Only the bare file name and the reason are kept, for the list run_ended shows.
    run_failures_.append({QFileInfo(report.file_path).fileName(), report.error});
  }
  set_file_state(report.file_path, state);
}

void MainWindow::run_ended(const RunSummary& summary) {
  // Files the run never got to, or left in the middle, were stopped.
  for (const QString& file : std::as_const(run_files_)) {
    const auto found = file_states_.constFind(file);
    if (found != file_states_.cend() &&
        (found->stage == FileState::Stage::Waiting || found->stage == FileState::Stage::Working)) {
      // Changing a copy keeps the piece counts and replaces the stage alone.
      FileState stopped = *found;
      stopped.stage = FileState::Stage::Stopped;
      set_file_state(file, stopped);
    }
  }
  end_run_view();
  mark_run_failed(summary.failed > 0);
  // A stopped run, or one watched in the active window, sends no notification. Copied files count
  // as successes: 3 processed, 2 copied and 1 failed read as 5 and 1.
  if (summary.completed && !isActiveWindow()) {
    prompts_.notify(tr("媒体分割工具"), tr("处理完成：成功 %1，失败 %2")
                                            .arg(summary.processed + summary.copied)
                                            .arg(summary.failed));
  }
  // Not tied to summary.completed, so a stopped run lists its failures too.
  if (!run_failures_.isEmpty()) {
    QStringList lines{tr("失败 %1 个文件：").arg(run_failures_.size())};
    for (const auto& [name, reason] : std::as_const(run_failures_)) {
      lines << name + QStringLiteral(": ") + reason;
    }
    prompts_.show_summary(this, tr("处理结果"), lines.join(QLatin1Char('\n')));
  }
}

void MainWindow::mark_run_failed(bool failed) {
  progress->setProperty("run_failed", failed);
  if (!failed) {
    progress->setPalette(QPalette());  // the style's own colours again
    return;
  }
  // Starts from the bar's current palette so that only the highlight colour changes.
  QPalette colours = progress->palette();
  colours.setColor(QPalette::Highlight, kFailedColour);
  progress->setPalette(colours);
}

void MainWindow::refresh_title() {
  if (status_.isEmpty()) {
    return;  // the program's own name until the first status
  }
  QString title = tr("媒体分割工具 - ") + status_;
  if (!time_left_.isEmpty()) {
    title += QStringLiteral(" - ") + time_left_;
  }
  setWindowTitle(title);
}

void MainWindow::set_progress(double percent) {
  // The bar takes whole numbers from 0 to 100, while the test for the end uses the unrounded
  // value: at 99.6 the bar shows 100 and the time left is still updated.
  progress->setValue(qBound(0, qRound(percent), 100));
  run_percent_ = percent;
  if (!processing_ || !run_clock_.isValid()) {
    return;
  }
  const std::optional<double> left =
      seconds_left(static_cast<double>(run_clock_.elapsed()) / 1000.0, run_pieces_, percent);
  // Without a new estimate the last text stays; end_run_view removes it.
  if (!left || percent >= 100.0) {
    return;
  }
  time_left_ = time_left_text(*left);
  time_left_label->setText(time_left_);
  refresh_title();
}

void MainWindow::set_status(const QString& status) {
  status_ = status;
  refresh_title();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Asked only during a run. Declining leaves the window open, with nothing saved and the handler
  // not called.
  if (processing_ && !prompts_.confirm(this, tr("确认关闭"),
                                       tr("正在处理，关闭将停止当前任务并删除未完成的片段。"),
                                       tr("停止并关闭"), tr("取消"))) {
    event->ignore();
    return;
  }
  save_settings();  // before the handler: it ends the process
  if (close_handler_) {
    close_handler_();
  }
  event->accept();
}

}  // namespace mediasplit
