// Answers the window's pickers and error box with Qt's own dialogs.
#include "ui/user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace mediasplit {

QStringList QtUserPrompts::pick_files(QWidget* parent, const QString& title,
                                      const QString& filter, const QString& start_dir) {
  return QFileDialog::getOpenFileNames(parent, title, start_dir, filter);
}

QString QtUserPrompts::pick_file(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& start_dir) {
  return QFileDialog::getOpenFileName(parent, title, start_dir, filter);
}

QString QtUserPrompts::pick_folder(QWidget* parent, const QString& title,
                                   const QString& start_dir) {
  return QFileDialog::getExistingDirectory(parent, title, start_dir);
}

void QtUserPrompts::show_error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

}  // namespace mediasplit
