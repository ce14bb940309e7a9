#include "ui/user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace mediasplit {

QStringList QtUserPrompts::pick_files(QWidget* parent, const QString& title,
                                      const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString QtUserPrompts::pick_file(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString QtUserPrompts::pick_folder(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title);
}

void QtUserPrompts::show_error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

}  // namespace mediasplit
