// What the main window remembers between sessions, and its size on screens
// smaller than the window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "ui/drop_targets.h"
#include "ui/main_window.h"
#include "ui/more_options_dialog.h"
#include "ui/user_prompts.h"

namespace mediasplit {

namespace {

// Every picker that remembers the folder it was last left in.
const char* const kPickers[] = {"add_files", "add_folder", "out_dir", "cue_file"};

}  // namespace

void MainWindow::use_settings_store(QSettings* store) {
  store_ = store;
  if (!store_) {
    return;
  }
  apply_remembered_settings(read_remembered_settings(*store_, thread_choices_));
  for (const char* picker : kPickers) {
    const QString name = QLatin1String(picker);
    const QString folder = read_picker_folder(*store_, name);
    if (!folder.isEmpty()) {
      picker_folders_.insert(name, folder);
    }
  }
  const QByteArray geometry = read_window_geometry(*store_);
  if (!geometry.isEmpty()) {
    restoreGeometry(geometry);  // refuses data it cannot read
  }
}

void MainWindow::save_settings() {
  if (!store_) {
    return;
  }
  write_remembered_settings(*store_, remembered_settings());
  for (auto it = picker_folders_.cbegin(); it != picker_folders_.cend(); ++it) {
    write_picker_folder(*store_, it.key(), it.value());
  }
  write_window_geometry(*store_, saveGeometry());
  store_->sync();  // closing ends the process without running destructors
}

RememberedSettings MainWindow::remembered_settings() const {
  RememberedSettings values;
  values.split = settings_.get();
  values.split.segment_file.clear();  // not kept
  values.thread_text = thread_combo->currentText();
  values.include_subfolders = include_subfolders->isChecked();
  values.interface_language = interface_language_;
  return values;
}

void MainWindow::apply_remembered_settings(const RememberedSettings& values) {
  // Each control's own signal updates what the run reads.
  out_entry->setText(values.split.output_dir);
  parts_entry->setText(values.split.parts_text);
  seconds_entry->setText(values.split.seconds_text);
  min_seconds_entry->setText(values.split.min_seconds_text);
  max_seconds_entry->setText(values.split.max_seconds_text);
  min_silence_entry->setText(values.split.min_silence_text);
  silence_db_entry->setText(values.split.silence_db_text);
  min_piece_entry->setText(values.split.min_piece_text);
  keep_last_chk->setChecked(values.split.keep_last);
  only_first_chk->setChecked(values.split.only_first);
  open_folder_chk->setChecked(values.split.open_folder);
  include_subfolders->setChecked(values.include_subfolders);
  interface_language_ = values.interface_language;  // the next start's
  const int thread_index = thread_combo->findText(values.thread_text);
  if (thread_index >= 0) {
    thread_combo->setCurrentIndex(thread_index);
  }
  set_split_method(values.split.split_method);
  // These have no control in the window itself, only in the dialog.
  const MoreOptions more = more_options_of(values.split);
  settings_.update([&more](SplitSettings& settings) { apply_more_options(settings, more); });
}

void MainWindow::show_more_options() {
  if (processing_) {
    return;
  }
  auto* dialog = new MoreOptionsDialog(more_options_of(settings_.get()), this, interface_language_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    const MoreOptions more = dialog->values();
    interface_language_ = dialog->interface_language();
    settings_.update([&more](SplitSettings& settings) { apply_more_options(settings, more); });
  });
  dialog->open();
}

void MainWindow::restore_default_settings() {
  if (processing_) {
    return;  // the method and its entries are locked for the run
  }
  apply_remembered_settings(default_remembered_settings(thread_choices_));
}

void MainWindow::ask_restore_default_settings() {
  if (!processing_ &&
      prompts_.confirm(this, tr("确认恢复默认设置"), tr("将所有设置恢复为首次启动时的值？"),
                       tr("恢复默认设置"), tr("取消"))) {
    restore_default_settings();
  }
}

QString MainWindow::picker_folder(const QString& picker) const {
  return picker_folders_.value(picker);
}

void MainWindow::remember_picker_folder(const QString& picker, const QString& folder) {
  if (!folder.isEmpty()) {
    picker_folders_.insert(picker, folder);
  }
}

void MainWindow::fit_to_screen(const QRect& available) {
  if (width() <= available.width() && height() <= available.height()) {
    return;  // also a remembered size that this screen still holds
  }
  // The whole screen, frame included, where a window manager maximises; the
  // bounded size where none does.
  setGeometry(QRect(available.topLeft(), size().boundedTo(available.size())));
  setWindowState(windowState() | Qt::WindowMaximized);
}

}  // namespace mediasplit
