// The pickers and error box the window asks through, so tests can answer instead.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace mediasplit {

// Pickers and the error box: what widget tests cannot click. The window asks
// through this seam; the program answers with Qt's dialogs and tests answer
// ahead of time. An empty answer means the user cancelled. `start_dir` is the
// folder a picker opens in (empty: the picker's own choice).
class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // `filter` in Qt's form: "name (*.a *.b);;other (*)".
  virtual QStringList pick_files(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& start_dir) = 0;
  virtual QString pick_file(QWidget* parent, const QString& title, const QString& filter,
                            const QString& start_dir) = 0;
  virtual QString pick_folder(QWidget* parent, const QString& title,
                              const QString& start_dir) = 0;
  virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real dialogs: QFileDialog and QMessageBox::critical.
class QtUserPrompts : public UserPrompts {
 public:
  QStringList pick_files(QWidget* parent, const QString& title, const QString& filter,
                         const QString& start_dir) override;
  QString pick_file(QWidget* parent, const QString& title, const QString& filter,
                    const QString& start_dir) override;
  QString pick_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
  void show_error(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace mediasplit
