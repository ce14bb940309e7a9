// The plan review of the main window, and the run of its edited plan.
#include "ui/drop_targets.h"
#include "ui/main_window.h"
#include "ui/plan_preview_dialog.h"
#include "ui/sound_output.h"
#include "ui/user_prompts.h"

namespace mediasplit {

QString MainWindow::preview_file() const {
  const QStringList& items = source_items_.items();
  int first_selected = -1;
  for (const QModelIndex& index : src_list->selectionModel()->selectedRows()) {
    if (first_selected < 0 || index.row() < first_selected) {
      first_selected = index.row();
    }
  }
  if (first_selected >= 0 && first_selected < items.size()) {
    return items[first_selected];
  }
  return items.isEmpty() ? QString() : items.first();
}

void MainWindow::preview_plan() {
  const QString file = preview_file();
  if (file.isEmpty()) {
    show_error(tr("错误"), tr("请先添加或拖入媒体文件/文件夹"));
    return;
  }
  auto* dialog =
      new PlanPreviewDialog(current_settings(), file, sound_output_opener(sound_devices()), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &PlanPreviewDialog::run_requested, this,
          [this, file, dialog](const QString& cue_file) {
            if (start_plan_run(file, cue_file)) {
              dialog->accept();  // the run shows itself in the log and progress
            }
          });
  dialog->open();
}

}  // namespace mediasplit

namespace mediasplit {

bool MainWindow::start_plan_run(const QString& media, const QString& cue_file) {
  if (processing_) {
    show_error(tr("错误"), tr("正在处理，请在当前任务结束后再按此计划分割"));
    return false;
  }
  RunRequest request = run_request();
  request.sources = {media};
  request.settings.split_method = SplitMethod::SubtitleItems;
  request.settings.segment_file = cue_file;
  // The saved times are the reviewed pieces, padding included: padded
  // again, the pieces would no longer be the ones reviewed.
  request.settings.pad_ms = 0;
  // The engine goes into its running state before the emit returns: the
  // list then marks this file alone as part of the run.
  plan_run_sources_ = request.sources;
  emit start_requested_with(request);
  plan_run_sources_.clear();
  return true;
}

}  // namespace mediasplit
