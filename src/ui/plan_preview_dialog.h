// Previews what a run would make of one file, without cutting anything.
#pragma once

#include "media/child_registry.h"
#include "engine/one_file_split.h"

#include <QDialog>
#include <QStringList>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace mediasplit {

// Shows what a run would make of one file, without cutting or creating
// anything. The plan is made on a thread of its own, so that a speech
// analysis never freezes the window; closing the dialog ("取消" while it is
// busy) ends that analysis's FFmpeg child at once.
class PlanPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  PlanPreviewDialog(const SplitSettings& settings, const QString& file_path,
                    QWidget* parent = nullptr);
  // Ends a running analysis and waits for its thread (quick once its child
  // is gone), so that no thread or temporary file outlives the dialog.
  ~PlanPreviewDialog() override;

  bool busy() const { return busy_; }

 private:
  struct Outcome {
    std::optional<FilePlan> plan;
    QStringList log_lines;  // what the planner reports on the way (subtitle methods)
    QString error;
  };

  void start(const SplitSettings& settings);
  void show_outcome(const Outcome& outcome);
  void cancel();

  QString file_path_;
  ChildRegistry children_;  // this preview's children only
  std::thread planner_;
  bool busy_ = true;

  QLabel* status_label_ = nullptr;
  QProgressBar* busy_bar_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* close_btn_ = nullptr;
};

}  // namespace mediasplit
