// Plans one file on a worker thread and shows the pieces in a table, cancellable at close.
#include "ui/plan_preview_dialog.h"

#include "media/user_error.h"
#include "ui/plan_preview_rows.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mediasplit {

PlanPreviewDialog::PlanPreviewDialog(const SplitSettings& settings, const QString& file_path,
                                     QWidget* parent)
    : QDialog(parent), file_path_(file_path) {
  setObjectName(QStringLiteral("plan_preview"));
  setWindowTitle(QStringLiteral("预览分割 - ") + QFileInfo(file_path).fileName());
  resize(860, 480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);

  auto* file_label = new QLabel(QStringLiteral("文件: ") + file_path, this);
  file_label->setObjectName(QStringLiteral("preview_file"));
  file_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(file_label);

  status_label_ = new QLabel(QStringLiteral("正在计算分割计划…"), this);
  status_label_->setObjectName(QStringLiteral("preview_status"));
  status_label_->setWordWrap(true);
  status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(status_label_);

  busy_bar_ = new QProgressBar(this);
  busy_bar_->setObjectName(QStringLiteral("preview_busy"));
  busy_bar_->setRange(0, 0);  // busy, without a percentage
  busy_bar_->setTextVisible(false);
  column->addWidget(busy_bar_);

  const QStringList headers = plan_preview_headers();
  table_ = new QTableWidget(0, static_cast<int>(headers.size()), this);
  table_->setObjectName(QStringLiteral("preview_table"));
  table_->setHorizontalHeaderLabels(headers);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_btn_ = new QPushButton(QStringLiteral("取消"), this);
  close_btn_->setObjectName(QStringLiteral("preview_close"));
  buttons->addWidget(close_btn_);
  column->addLayout(buttons);
  connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(this, &QDialog::finished, this, [this] { cancel(); });

  start(settings);
}

PlanPreviewDialog::~PlanPreviewDialog() {
  cancel();
  if (planner_.joinable()) {
    planner_.join();
  }
}

void PlanPreviewDialog::start(const SplitSettings& settings) {
  // Created here, on the window thread; the planner only copies it, and
  // only the window thread looks at it.
  const QPointer<PlanPreviewDialog> guard(this);
  planner_ = std::thread([guard, settings, path = file_path_, children = &children_] {
    Outcome outcome;
    const LogSink collect = [&outcome](const QString& line) { outcome.log_lines.append(line); };
    try {
      outcome.plan = plan_single_file(settings, path, std::nullopt, collect, children);
    } catch (const std::exception& error) {
      outcome.error = error_message(error);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, outcome = std::move(outcome)] {
          if (guard) {
            guard->show_outcome(outcome);
          }
        },
        Qt::QueuedConnection);
  });
}

void PlanPreviewDialog::cancel() {
  if (busy_) {
    // Ends the running probe or WAV conversion; the planner then fails and
    // removes its temporary file on the way out.
    children_.terminate_all();
  }
}

void PlanPreviewDialog::show_outcome(const Outcome& outcome) {
  if (!busy_) {
    return;
  }
  busy_ = false;
  busy_bar_->hide();
  close_btn_->setText(QStringLiteral("关闭"));
  if (!outcome.plan) {
    status_label_->setText(QStringLiteral("处理失败 [%1]: %2")
                               .arg(QFileInfo(file_path_).fileName(), outcome.error));
    return;
  }
  const FilePlan& plan = *outcome.plan;
  QStringList lines = outcome.log_lines;
  lines.append(QStringLiteral("时长: %1 秒，共 %2 段，输出目录: %3")
                   .arg(plan_number_text(plan.duration))
                   .arg(plan.pieces.size())
                   .arg(plan.output_dir));
  status_label_->setText(lines.join(QLatin1Char('\n')));

  const std::vector<QStringList> rows = plan_preview_rows(plan);
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    for (int col = 0; col < rows[row].size(); ++col) {
      auto* item = new QTableWidgetItem(rows[row][col]);
      if (col < 4) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      table_->setItem(row, col, item);
    }
  }
  table_->resizeColumnsToContents();
}

}  // namespace mediasplit
