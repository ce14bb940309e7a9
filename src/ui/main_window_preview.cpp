// The plan preview of the main window.
#include "ui/main_window.h"

#include "ui/drop_targets.h"
#include "ui/plan_preview_dialog.h"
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
  auto* dialog = new PlanPreviewDialog(current_settings(), file, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace mediasplit
