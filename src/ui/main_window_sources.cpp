// The source list actions of the main window: pickers, drops, the list box.
// The rules themselves (media by name, walks, payloads) are in source_*.cpp.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>

#include "ui/drop_targets.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace mediasplit {

namespace {

// The folder part of a path as written: everything before its last separator.
QString folder_part(const QString& path) {
  // The later of the two separators counts, so mixed paths work: in "C:/a\b.mp3" the last one is
  // at 4 and the folder is "C:/a". The result is -1 only when neither separator occurs.
  const qsizetype sep =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  // A bare name such as "a.mp3" has no folder part; callers take the empty result as "leave the
  // output folder as it is".
  if (sep < 0) {
    return {};
  }
  if (sep == 0) {
    return path.left(1);  // a file in the root
  }
  // "C:\a.mp3" keeps the root separator: "C:\".
  if (sep == 2 && path.at(1) == QLatin1Char(':')) {
    return path.left(3);
  }
  return path.left(sep);
}

}  // namespace

// Passes the notes to the log, when a sink is set, and hands back the files alone, so that a
// gather call can be wrapped in it directly.
QStringList MainWindow::take_notes(const GatheredSources& gathered) {
  if (log_sink_) {
    for (const QString& note : gathered.notes) {
      log_sink_(note);
    }
  }
  return gathered.files;
}

void MainWindow::add_files() {
  const QString picker = QStringLiteral("add_files");
  const QStringList picked =
      prompts_.pick_files(this, tr("选择音视频文件"), tr("媒体文件 (*.*)"), picker_folder(picker));
  // A cancelled picker ends here: picked.first() below needs at least one entry, and the
  // remembered folder stays as it was.
  if (picked.isEmpty()) {
    return;
  }
  remember_picker_folder(picker, QFileInfo(picked.first()).path());
  _append_source(take_notes(gather_sources(picked, false)));
}

void MainWindow::add_folder() {
  const QString picker = QStringLiteral("add_folder");
  const QString folder = prompts_.pick_folder(this, tr("选择文件夹"), picker_folder(picker));
  if (folder.isEmpty()) {
    return;
  }
  remember_picker_folder(picker, folder);
  _append_source(take_notes(gather_source_dirs({folder}, include_subfolders->isChecked())));
}

// Clears without asking; ask_clear_source() comes here once the user has confirmed.
void MainWindow::clear_source() {
  source_items_.clear();
  _refresh_source_list();
}

void MainWindow::ask_clear_source() {
  if (source_items_.items().isEmpty()) {
    return;
  }
  if (prompts_.confirm(this, tr("确认清空"),
                       tr("清空源媒体文件列表中的 %1 个文件？")
                           .arg(static_cast<qsizetype>(source_items_.items().size())),
                       tr("清空"), tr("取消"))) {
    clear_source();
  }
}

void MainWindow::remove_selected() {
  // Rows and source_items are in the same order: keep the unselected rows.
  const QStringList& items = source_items_.items();
  // One flag for each row, so the order in which the selection lists its rows doesn't matter. With
  // a, b, c and row 1 selected the flags are false, true, false, and a and c are kept.
  QList<bool> selected(items.size(), false);
  for (const QModelIndex& index : src_list->selectionModel()->selectedRows()) {
    // Guards the write below should the widget ever show more rows than the list has items.
    if (index.row() < selected.size()) {
      selected[index.row()] = true;
    }
  }
  // With nothing selected the list isn't set again, which would also rebuild the rows and call
  // note_files_for_next_run().
  if (!selected.contains(true)) {
    return;
  }
  // Built as a list of its own, since `items` may refer to the very list that _set_source()
  // replaces.
  QStringList kept;
  kept.reserve(items.size());
  for (qsizetype row = 0; row < items.size(); ++row) {
    if (!selected[row]) {
      kept.append(items[row]);
    }
  }
  _set_source(kept);
}

void MainWindow::choose_outdir() {
  const QString picker = QStringLiteral("out_dir");
  const QString folder = prompts_.pick_folder(this, tr("选择输出目录"), picker_folder(picker));
  if (!folder.isEmpty()) {
    out_entry->setText(folder);  // as the picker returns it
    remember_picker_folder(picker, folder);
  }
}

// Replaces the list even when the drop yields no files: the list is then empty, but the output
// folder keeps its text.
void MainWindow::_on_drop_replace(const QStringList& paths) {
  const QStringList files = take_notes(gather_sources(paths, include_subfolders->isChecked()));
  _set_source(files);
  if (!files.isEmpty()) {
    _set_default_outdir_from_files(files);
  }
}

// The first path that exists decides, and later ones are ignored: a folder is taken itself, a file
// gives the folder it is in. Paths that don't exist are passed over.
void MainWindow::_on_drop_outdir(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      if (!path.isEmpty()) {
        out_entry->setText(path);  // as written in the drop, not normalised
      }
      return;
    }
    if (info.exists()) {
      const QString folder = folder_part(path);
      if (!folder.isEmpty()) {
        out_entry->setText(folder);
      }
      return;
    }
  }
}

void MainWindow::_append_source(const QStringList& files) {
  // A copy taken before the change, because note_files_for_next_run() is given the list as it was.
  // When the append reports false, neither the rows nor the next run are touched.
  const QStringList before = source_items_.items();
  if (source_items_._append_source(files)) {
    _refresh_source_list();
    note_files_for_next_run(before);
  }
}

void MainWindow::_set_source(const QStringList& files) {
  const QStringList before = source_items_.items();
  source_items_._set_source(files);
  _refresh_source_list();
  note_files_for_next_run(before);
}

void MainWindow::_refresh_source_list() {
  // One addItems call with uniform row sizes keeps tens of thousands of rows fast.
  src_list->setUpdatesEnabled(false);
  src_list->clear();
  src_list->addItems(source_items_.items());
  // clear() removed the old rows with whatever they showed, so each new row gets its state again.
  // Without any states the loop over all rows is skipped.
  if (!file_states_.isEmpty()) {
    for (int row = 0; row < src_list->count(); ++row) {
      show_row_state(row);
    }
  }
  src_list->setUpdatesEnabled(true);
  count_label->setText(
      tr("已选择 %1 个文件").arg(static_cast<qsizetype>(source_items_.items().size())));
}

void MainWindow::_set_default_outdir_from_files(const QStringList& files) {
  if (files.isEmpty()) {
    return;
  }
  // Only the first file counts: "D:\in\a.mp3" followed by files from elsewhere gives "D:\in".
  const QString folder = folder_part(files.first());
  if (!folder.isEmpty()) {
    out_entry->setText(folder);
  }
}

}  // namespace mediasplit
