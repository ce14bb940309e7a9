// Answers the window's pickers from a script and records what was asked, for widget tests.
#pragma once

#include "ui/user_prompts.h"

#include <QList>
#include <QPair>

namespace mediasplit::testing {

// Answers the window's pickers from answers set ahead, records what was asked
// and every error box. With no answer left, a picker is "cancelled".
class ScriptedPrompts : public UserPrompts {
 public:
  QList<QStringList> next_files;
  QStringList next_file;
  QStringList next_folder;

  QStringList titles;      // every picker's title, in order
  QStringList filters;     // every picker's filter, in order
  QStringList start_dirs;  // every picker's start folder, in order
  QList<QPair<QString, QString>> errors;

  QStringList pick_files(QWidget*, const QString& title, const QString& filter,
                         const QString& start_dir) override {
    record(title, start_dir);
    filters.append(filter);
    return next_files.isEmpty() ? QStringList() : next_files.takeFirst();
  }
  QString pick_file(QWidget*, const QString& title, const QString& filter,
                    const QString& start_dir) override {
    record(title, start_dir);
    filters.append(filter);
    return next_file.isEmpty() ? QString() : next_file.takeFirst();
  }
  QString pick_folder(QWidget*, const QString& title, const QString& start_dir) override {
    record(title, start_dir);
    return next_folder.isEmpty() ? QString() : next_folder.takeFirst();
  }
  void show_error(QWidget*, const QString& title, const QString& text) override {
    errors.append({title, text});
  }

 private:
  void record(const QString& title, const QString& start_dir) {
    titles.append(title);
    start_dirs.append(start_dir);
  }
};

}  // namespace mediasplit::testing
