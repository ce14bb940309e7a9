// The pickers and error box the window asks through, so tests can answer instead.
#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QSystemTrayIcon;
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
  virtual QString pick_folder(QWidget* parent, const QString& title, const QString& start_dir) = 0;
  virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
  // A question with two answers: true for `accept`, false for `reject` or a
  // box closed without an answer.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text,
                       const QString& accept, const QString& reject) = 0;
  // What a run ended with (its failed files and their reasons).
  virtual void show_summary(QWidget* parent, const QString& title, const QString& text) = 0;
  // A desktop notification, for a window the user is not looking at.
  virtual void notify(const QString& title, const QString& text) = 0;
};

// The real dialogs: QFileDialog and QMessageBox; notifications through the
// desktop's notification service (D-Bus), else the system tray.
class QtUserPrompts : public UserPrompts {
 public:
  QtUserPrompts();
  ~QtUserPrompts() override;
  QStringList pick_files(QWidget* parent, const QString& title, const QString& filter,
                         const QString& start_dir) override;
  QString pick_file(QWidget* parent, const QString& title, const QString& filter,
                    const QString& start_dir) override;
  QString pick_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
  void show_error(QWidget* parent, const QString& title, const QString& text) override;
  bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept,
               const QString& reject) override;
  void show_summary(QWidget* parent, const QString& title, const QString& text) override;
  void notify(const QString& title, const QString& text) override;

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;  // made on the first notification without D-Bus
};

}  // namespace mediasplit
