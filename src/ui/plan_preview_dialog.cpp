// The review of one file's plan: waveform, regions, table and edits.
#include "ui/plan_preview_dialog.h"

#include <cmath>

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include "media/user_error.h"
#include "outputs/aligned_srt.h"
#include "outputs/earlier_pieces.h"
#include "ui/piece_player.h"
#include "ui/plan_edits.h"
#include "ui/plan_preview_rows.h"
#include "ui/waveform_decoding.h"
#include "ui/waveform_view.h"

namespace mediasplit {

// One edit of the pieces: the whole list before and after, so that undo and
// redo never depend on how the edit was made.
class PieceChange : public QUndoCommand {
 public:
  PieceChange(PlanPreviewDialog* dialog, std::vector<Segment> before, std::vector<Segment> after,
              const QString& what)
      : QUndoCommand(what), dialog_(dialog), before_(std::move(before)), after_(std::move(after)) {}
  // Undo and redo both call show_pieces() and not change_pieces(), so replaying an edit never
  // pushes another command onto the stack.
  void undo() override { dialog_->show_pieces(before_); }
  // QUndoStack::push() calls redo() at once, so this is also what applies an edit the first time.
  void redo() override { dialog_->show_pieces(after_); }

 private:
  // Not owned: the commands live in the dialog's own undo stack, which is a child of the dialog.
  PlanPreviewDialog* dialog_;
  std::vector<Segment> before_;
  std::vector<Segment> after_;
};

namespace {

// The order must follow plan_preview_headers() and the cells of plan_preview_rows(). Those have a
// seventh column, the align score at index 6, which has no name here.
enum Column { kIndex = 0, kStart = 1, kEnd = 2, kLength = 3, kLabel = 4, kTarget = 5 };

}  // namespace

// Builds and connects the widgets first and starts the planner thread last. Its results come back
// through the event loop, so none can arrive while the constructor is still running.
PlanPreviewDialog::PlanPreviewDialog(const SplitSettings& settings, const QString& file_path,
                                     SoundOutputOpener open_sound, QWidget* parent)
    : QDialog(parent), file_path_(file_path), open_sound_(std::move(open_sound)) {
  setObjectName(QStringLiteral("plan_preview"));
  setWindowTitle(tr("预览分割 - ") + QFileInfo(file_path).fileName());
  resize(1000, 620);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);

  auto* file_label = new QLabel(tr("文件: ") + file_path, this);
  file_label->setObjectName(QStringLiteral("preview_file"));
  file_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(file_label);

  status_label_ = new QLabel(tr("正在计算分割计划…"), this);
  status_label_->setObjectName(QStringLiteral("preview_status"));
  status_label_->setWordWrap(true);
  status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(status_label_);

  busy_bar_ = new QProgressBar(this);
  busy_bar_->setObjectName(QStringLiteral("preview_busy"));
  busy_bar_->setRange(0, 0);  // busy, without a percentage
  busy_bar_->setTextVisible(false);
  column->addWidget(busy_bar_);

  undo_ = new QUndoStack(this);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* wave_box = new QWidget(splitter);
  auto* wave_column = new QVBoxLayout(wave_box);
  wave_column->setContentsMargins(0, 0, 0, 0);
  wave_column->setSpacing(0);
  waveform_ = new WaveformView(wave_box);
  wave_column->addWidget(waveform_, 1);
  scrollbar_ = new QScrollBar(Qt::Horizontal, wave_box);
  scrollbar_->setObjectName(QStringLiteral("preview_scroll"));
  wave_column->addWidget(scrollbar_);
  splitter->addWidget(wave_box);

  // The headers also set the number of columns, so a column added to plan_preview_headers() needs
  // no change here.
  const QStringList headers = plan_preview_headers();
  table_ = new QTableWidget(0, static_cast<int>(headers.size()), splitter);
  table_->setObjectName(QStringLiteral("preview_table"));
  table_->setHorizontalHeaderLabels(headers);
  // A double click plays the piece; a click on the selected time, F2 or typing edits it.
  table_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  splitter->addWidget(table_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  column->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  // Takes untranslated text, marked with QT_TR_NOOP at the calls, and translates it here. Buttons
  // in a QDialog are auto-default unless told otherwise, and Enter could then press one of them.
  const auto button = [this, buttons](const char* text, const char* name) {
    auto* made = new QPushButton(tr(text), this);
    made->setObjectName(QLatin1String(name));
    made->setAutoDefault(false);
    buttons->addWidget(made);
    return made;
  };
  // Has no text yet: update_buttons() sets it to play or stop, depending on the player.
  play_btn_ = button("", "preview_play");
  split_btn_ = button(QT_TR_NOOP("在播放位置分割"), "preview_split");
  merge_btn_ = button(QT_TR_NOOP("与下一段合并"), "preview_merge");
  delete_btn_ = button(QT_TR_NOOP("删除此段"), "preview_delete");
  buttons->addStretch(1);
  save_btn_ = button(QT_TR_NOOP("保存为字幕…"), "preview_save");
  run_btn_ = button("", "preview_run");
  run_btn_->setText(tr("按此计划分割"));
  run_btn_->setToolTip(tr("将编辑后的计划保存为字幕，并按它分割此文件"));
  close_btn_ = button(QT_TR_NOOP("取消"), "preview_close");
  column->addLayout(buttons);

  // Actions made by the stack enable and disable themselves as there is something to undo or redo,
  // so update_buttons() leaves them out.
  auto* undo_action = undo_->createUndoAction(this, tr("撤销"));
  undo_action->setShortcut(QKeySequence::Undo);
  auto* redo_action = undo_->createRedoAction(this, tr("重做"));
  // Ctrl+Shift+Z works on every platform, beside the platform's own redo key.
  redo_action->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
  auto* zoom_in = new QAction(this);
  // Ctrl+= counts as well, because on many keyboards plus is the shifted form of that key.
  zoom_in->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  auto* zoom_out = new QAction(this);
  zoom_out->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  // Space plays in the review of the pieces (waveform and table) only: on a
  // button with the focus it presses that button.
  auto* play_action = new QAction(splitter);
  play_action->setShortcut(QKeySequence(Qt::Key_Space));
  play_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  splitter->addAction(play_action);
  // A shortcut works only once its action belongs to a widget. These four belong to the dialog, so
  // they work wherever the focus is inside it.
  addActions({undo_action, redo_action, zoom_in, zoom_out});
  connect(play_action, &QAction::triggered, this, &PlanPreviewDialog::toggle_play);
  connect(play_btn_, &QPushButton::clicked, this, &PlanPreviewDialog::toggle_play);
  connect(run_btn_, &QPushButton::clicked, this, &PlanPreviewDialog::run_this_plan);
  // Selects before playing, so that the table and the buttons agree with the piece being heard.
  connect(waveform_, &WaveformView::piece_activated, this, [this](std::size_t index) {
    select_piece(index);
    play_piece(index);
  });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int /*column*/) {
    if (row >= 0 && static_cast<std::size_t>(row) < pieces_.size()) {
      play_piece(static_cast<std::size_t>(row));
    }
  });
  connect(zoom_in, &QAction::triggered, this, [this] { waveform_->zoom(2.0); });
  connect(zoom_out, &QAction::triggered, this, [this] { waveform_->zoom(0.5); });

  connect(waveform_, &WaveformView::view_changed, this, &PlanPreviewDialog::sync_scrollbar);
  // The scroll bar counts whole milliseconds: a value of 2500 scrolls to 2.5 s. sync_scrollbar()
  // blocks the bar's signals, so these two connections cannot chase each other.
  connect(scrollbar_, &QScrollBar::valueChanged, this,
          [this](int value) { waveform_->scroll_to(value / 1000.0); });
  connect(waveform_, &WaveformView::piece_clicked, this,
          [this](std::size_t index) { select_piece(index); });
  // Besides moving the marker, keeps the position for the split button, which cuts there if it
  // lies inside the selected piece.
  connect(waveform_, &WaveformView::position_picked, this, [this](double seconds) {
    waveform_->set_play_position(seconds);
    play_position_ = seconds;
  });
  connect(waveform_, &WaveformView::edge_dragged, this,
          [this](std::size_t index, PieceEdge edge, double seconds) {
            change_pieces(with_moved_edge(pieces_, index, edge, seconds, waveform_->duration()),
                          tr("移动边界"));
          });
  // Follows selections the user makes in the table. While fill_table() is rebuilding the rows,
  // changes are ignored, and show_pieces() restores the selection afterwards.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (!filling_table_) {
      waveform_->set_selected(selected_piece());
      update_buttons();
    }
  });
  connect(table_, &QTableWidget::cellChanged, this, &PlanPreviewDialog::table_item_changed);
  connect(split_btn_, &QPushButton::clicked, this, [this] {
    const auto index = selected_piece();
    if (!index) {
      return;
    }
    const Segment& piece = pieces_[*index];
    // The position must lie strictly inside, or one half would be empty. For a piece from 10 to 20
    // s, a position of 12 splits at 12, while 10, 25 or no position at all splits in the middle,
    // at 15.
    const bool inside =
        play_position_ && *play_position_ > piece.start && *play_position_ < piece.end;
    const double at = inside ? *play_position_ : (piece.start + piece.end) / 2.0;
    change_pieces(with_split_piece(pieces_, *index, at), tr("分割"));
  });
  connect(merge_btn_, &QPushButton::clicked, this, [this] {
    if (const auto index = selected_piece()) {
      change_pieces(with_merged_next(pieces_, *index), tr("合并"));
    }
  });
  connect(delete_btn_, &QPushButton::clicked, this, [this] {
    if (const auto index = selected_piece()) {
      change_pieces(without_piece(pieces_, *index), tr("删除"));
    }
  });
  connect(save_btn_, &QPushButton::clicked, this, [this] { save_as_subtitles(); });
  connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
  // QDialog emits finished for every way of closing it, so background work and sound end here even
  // if the dialog object lives on.
  connect(this, &QDialog::finished, this, [this] {
    cancel();
    if (player_) {
      player_->stop();
    }
  });

  // Qt's own overwrite question is switched off because save_as_subtitles() asks through
  // confirm_overwrite; otherwise the user would be asked twice.
  pick_save_path = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, tr("保存为字幕"), suggested, tr("SRT 字幕 (*.srt)"),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
  };
  confirm_overwrite = [this](const QString& existing) {
    return QMessageBox::question(this, tr("保存为字幕"),
                                 tr("文件已存在，是否替换？\n") + existing) == QMessageBox::Yes;
  };

  // With no pieces yet, this disables editing, saving, running and playing until show_outcome()
  // delivers a plan.
  update_buttons();
  start(settings);
}

// The thread uses children_ and stop_ through plain pointers, so it must be joined before the
// members are destroyed. Cancelling first keeps the join from waiting for a whole analysis. It is
// repeated here for a dialog that is destroyed without having been closed.
PlanPreviewDialog::~PlanPreviewDialog() {
  cancel();
  if (planner_.joinable()) {
    planner_.join();
  }
}

void PlanPreviewDialog::start(const SplitSettings& settings) {
  // Created here, on the window thread; the planner only copies it, and
  // only the window thread looks at it. The same thread then decodes the
  // waveform, once the plan is shown, so that one child runs at a time.
  const QPointer<PlanPreviewDialog> guard(this);
  planner_ =
      std::thread([guard, settings, path = file_path_, children = &children_, stop = &stop_] {
        // Local to the thread until it is moved into the queued call, so it needs no lock.
        Outcome outcome;
        const LogSink collect = [&outcome](const QString& line) { outcome.log_lines.append(line); };
        // An exception that left the thread function would terminate the program, so it becomes
        // text, and the missing plan marks the failure.
        try {
          outcome.plan = plan_single_file(settings, path, std::nullopt, collect, children, 0,
                                          earlier_pieces_for(settings, path));
        } catch (const std::exception& error) {
          outcome.error = error_message(error);
        }
        // Read now, because outcome is moved into the call below.
        const bool planned = outcome.plan.has_value();
        // Posted to the application object, which does not go away with the dialog. The guard is
        // then tested on the window thread, the one that destroys the dialog, so it cannot turn
        // null between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, outcome = std::move(outcome)] {
              if (guard) {
                guard->show_outcome(outcome);
              }
            },
            Qt::QueuedConnection);
        // A failed plan has no pieces to show a waveform for, and after cancel() nobody is waiting
        // for one.
        if (!planned || stop->load()) {
          return;
        }
        std::vector<Peak> peaks;
        QString error;
        try {
          // Uses the same registry as the planning, so cancel() can end this child too, and passes
          // the stop flag along with it.
          ChildControl control(children);
          control.cancel = stop;
          peaks = decode_waveform_peaks(path, control);
        } catch (const std::exception& failure) {
          error = error_message(failure);
        }
        // The lambda is mutable so that the peaks can be moved on to the view; captures are const
        // otherwise.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, peaks = std::move(peaks), error]() mutable {
              if (guard) {
                guard->show_waveform(std::move(peaks), error);
              }
            },
            Qt::QueuedConnection);
      });
}

void PlanPreviewDialog::cancel() {
  // Set before any child is ended, so that a thread that is just finishing its plan sees it and
  // does not go on to decode the waveform.
  stop_.store(true);
  if (busy_ || waveform_busy_) {
    // Ends the running probe, analysis or waveform decoding; the thread then
    // fails and removes its temporary file on the way out.
    children_.terminate_all();
  }
}

void PlanPreviewDialog::show_outcome(const Outcome& outcome) {
  // Takes one outcome only: busy_ starts true and is never set again.
  if (!busy_) {
    return;
  }
  busy_ = false;
  close_btn_->setText(tr("关闭"));
  // Without a plan pieces_ stays empty, so the buttons for editing, saving and running stay
  // disabled and only closing is left.
  if (!outcome.plan) {
    busy_bar_->hide();
    status_label_->setText(
        tr("处理失败 [%1]: %2").arg(QFileInfo(file_path_).fileName(), outcome.error));
    return;
  }
  // Mirrors the thread's own test of the flag: once stopped, it may skip the waveform, and
  // show_waveform() would never come to clear a busy mark set here.
  waveform_busy_ = !stop_.load();
  busy_bar_->setVisible(waveform_busy_);
  // Must be set before show_pieces(), since fill_table() does nothing without a plan.
  plan_ = outcome.plan;
  const FilePlan& plan = *plan_;
  QStringList lines = outcome.log_lines;
  lines.append(tr("时长: %1 秒，共 %2 段，输出目录: %3")
                   .arg(plan_number_text(plan.duration))
                   .arg(plan.pieces.size())
                   .arg(plan.output_dir));
  status_label_->setText(lines.join(QLatin1Char('\n')));
  waveform_->set_duration(plan.duration);
  sync_scrollbar();
  // Shown directly and not through change_pieces(), so the plan's own pieces are the starting
  // point and undo cannot go back to an empty list.
  show_pieces(plan_segments_of(plan));
}

// A failed waveform only adds a line to the status: the plan stays on show and its pieces can
// still be edited and saved.
void PlanPreviewDialog::show_waveform(std::vector<Peak> peaks, const QString& error) {
  waveform_busy_ = false;
  busy_bar_->hide();
  if (!error.isEmpty()) {
    // Ending the child makes the decoding fail as well, and a stop the user asked for is not worth
    // reporting.
    if (!stop_.load()) {
      status_label_->setText(status_label_->text() + tr("\n波形: ") + error);
    }
    return;
  }
  waveform_->set_peaks(std::move(peaks), kWaveformPeaksPerSecond);
}

// The way in for all edits, by mouse, keyboard or button. Callers pass the complete new list, and
// one that equals the current list leaves no undo step.
void PlanPreviewDialog::change_pieces(const std::vector<Segment>& pieces, const QString& what) {
  if (pieces == pieces_) {
    fill_table();  // puts back a typed time that changed nothing
    return;
  }
  // The stack takes ownership of the command and runs its redo() inside push(), so pieces_ is
  // already the new list when this returns.
  undo_->push(new PieceChange(this, pieces_, pieces, what));
}

// Brings the list, waveform, table and buttons in line with one set of pieces. The first plan,
// each edit, undo and redo all end up here.
void PlanPreviewDialog::show_pieces(const std::vector<Segment>& pieces) {
  // Read before the table is refilled, because removed rows lose their selection.
  const std::optional<std::size_t> selected = selected_piece();
  pieces_ = pieces;
  waveform_->set_plan(pieces_);
  fill_table();
  if (selected && !pieces_.empty()) {
    // Keeps the same row where it still exists. With the last of 5 pieces selected (index 4),
    // deleting it leaves 4, so index 3 is selected.
    select_piece(std::min(*selected, pieces_.size() - 1));
  }
  update_buttons();
}

void PlanPreviewDialog::fill_table() {
  if (!plan_) {
    return;
  }
  // setItem() makes the table emit cellChanged, which table_item_changed() would take for typed
  // input. The flag has to stay set until the last cell is in place.
  filling_table_ = true;
  // Rows are made from the plan with the edited pieces put in, so lengths and output names follow
  // each edit.
  const std::vector<QStringList> rows =
      plan_preview_rows(edited_file_plan(*plan_, pieces_, file_path_));
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    for (int col = 0; col < rows[static_cast<std::size_t>(row)].size(); ++col) {
      // The table owns its items and deletes the one that setItem() replaces.
      auto* item = new QTableWidgetItem(rows[static_cast<std::size_t>(row)][col]);
      if (col < kLabel) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      // Only start and end can be typed; table_item_changed() relies on this when it picks the
      // edge.
      if (col != kStart && col != kEnd) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      }
      table_->setItem(row, col, item);
    }
  }
  table_->resizeColumnsToContents();
  filling_table_ = false;
}

// Handles a time typed by the user. Text that is no time is undone by refilling the table from
// pieces_; anything else becomes an edit of that edge, like a drag on the waveform.
void PlanPreviewDialog::table_item_changed(int row, int column) {
  if (filling_table_ || row < 0 || static_cast<std::size_t>(row) >= pieces_.size()) {
    return;
  }
  const std::optional<double> typed = parse_clock_text(table_->item(row, column)->text());
  if (!typed) {
    fill_table();
    return;
  }
  // Any column but start means end here, which holds because no other column is editable.
  const PieceEdge edge = column == kStart ? PieceEdge::Start : PieceEdge::End;
  change_pieces(
      with_moved_edge(pieces_, static_cast<std::size_t>(row), edge, *typed, waveform_->duration()),
      tr("输入时间"));
}

// Sets the selection in both views; an index past the end clears the table's.
void PlanPreviewDialog::select_piece(std::optional<std::size_t> index) {
  if (!index || *index >= pieces_.size()) {
    table_->clearSelection();
  } else {
    table_->selectRow(static_cast<int>(*index));
  }
  // Done here too, because selecting a row that is already selected emits no signal, and during
  // fill_table() the signal is ignored.
  waveform_->set_selected(index);
  update_buttons();
}

// The table itself holds the selection. It allows a single row, so the top of the first range is
// the selected piece, row numbers being indexes into pieces_.
std::optional<std::size_t> PlanPreviewDialog::selected_piece() const {
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  if (ranges.isEmpty()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(ranges.first().topRow());
}

void PlanPreviewDialog::update_buttons() {
  const auto index = selected_piece();
  split_btn_->setEnabled(index.has_value());
  // Merging needs a next piece: with 3 pieces, index 1 passes (2 < 3) and index 2 does not.
  merge_btn_->setEnabled(index && *index + 1 < pieces_.size());
  // The last remaining piece cannot be deleted, so the plan never gets empty by this button.
  delete_btn_->setEnabled(index && pieces_.size() > 1);
  save_btn_->setEnabled(!pieces_.empty());
  run_btn_->setEnabled(!pieces_.empty());
  play_btn_->setText(playing() ? tr("停止") : tr("播放"));
  // Stays enabled while something plays even without a selection, so that it can be stopped.
  play_btn_->setEnabled(open_sound_ && (playing() || index.has_value()));
  play_btn_->setToolTip(open_sound_ ? tr("播放所选片段（空格键或双击），再按一次停止")
                                    : tr("没有可用的音频输出设备，无法播放"));
}

void PlanPreviewDialog::sync_scrollbar() {
  // Setting the range or value would otherwise call scroll_to() with a rounded time and shift the
  // view that is being copied.
  const QSignalBlocker block(scrollbar_);
  const auto ms = [](double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); };
  // The range ends where the view reaches the end of the file. For 60 s with 10 s in view it is 0
  // to 50000, with a page of 10000 and a single step of 1000.
  scrollbar_->setRange(0, ms(waveform_->duration() - waveform_->view_span()));
  scrollbar_->setPageStep(std::max(1, ms(waveform_->view_span())));
  scrollbar_->setSingleStep(std::max(1, ms(waveform_->view_span() / 10.0)));
  scrollbar_->setValue(ms(waveform_->view_start()));
}

// Returns an empty string if there is nothing to save, the user backs out or the writing fails;
// run_this_plan() takes that as a reason not to run.
QString PlanPreviewDialog::save_as_subtitles() {
  if (pieces_.empty() || !plan_) {
    return {};
  }
  const QString target = pick_save_path(edited_srt_path(file_path_));
  if (target.isEmpty()) {
    return {};
  }
  if (QFileInfo::exists(target) && !confirm_overwrite(target)) {
    return {};
  }
  try {
    write_aligned_srt(target,
                      aligned_srt_text(with_cue_texts(pieces_, file_path_), plan_->duration));
  } catch (const std::exception& error) {
    // The failure is shown here, so callers only need to test for the empty result.
    QMessageBox::warning(this, tr("保存为字幕"), error_message(error));
    return {};
  }
  status_label_->setText(status_label_->text() + tr("\n已保存: ") + target);
  return target;
}

void PlanPreviewDialog::run_this_plan() {
  const QString cue_file = save_as_subtitles();
  if (cue_file.isEmpty()) {
    return;
  }
  // The window closes the dialog once the run has started; refused, the
  // review stays open with its edits.
  emit run_requested(cue_file);
}

bool PlanPreviewDialog::playing() const { return player_ && player_->playing(); }

// Whatever plays is stopped first, even if another piece is selected by now; a second press then
// plays that one.
void PlanPreviewDialog::toggle_play() {
  if (playing()) {
    player_->stop();
  } else if (const auto index = selected_piece()) {
    play_piece(*index);
  }
}

void PlanPreviewDialog::play_piece(std::size_t index) {
  if (!open_sound_ || index >= pieces_.size()) {
    return;
  }
  // The player is made once and kept for later pieces. If no output can be opened, player_ stays
  // null and the next attempt tries again.
  if (!player_) {
    std::unique_ptr<SoundOutput> output = open_sound_();
    if (!output) {
      return;
    }
    player_ = new PiecePlayer(file_path_, std::move(output), this);
    connect(player_, &PiecePlayer::position_changed, this, &PlanPreviewDialog::show_play_position);
    connect(player_, &PiecePlayer::stopped, this, &PlanPreviewDialog::update_buttons);
    connect(player_, &PiecePlayer::failed, this, [this](const QString& reason) {
      status_label_->setText(status_label_->text() + tr("\n播放失败: ") + reason);
    });
  }
  player_->play(pieces_[index].start, pieces_[index].end);
  // Turns the button into stop; the player's stopped signal turns it back.
  update_buttons();
}

// Shares play_position_ with clicks on the waveform, so the split button can cut where playing was
// stopped.
void PlanPreviewDialog::show_play_position(double seconds) {
  play_position_ = seconds;
  waveform_->set_play_position(seconds);
}

}  // namespace mediasplit
