// Answers the window's pickers from a script and records what was asked, for widget tests.
#pragma once

#include <QList>
#include <QPair>

#include "ui/user_prompts.h"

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
  // Answers to questions; with none left a question is answered "no".
  QList<bool> next_confirm;
  QList<QPair<QString, QString>> questions;  // title and text of every question
  QStringList answers_offered;               // "accept|reject" of every question
  QList<QPair<QString, QString>> summaries;
  QList<QPair<QString, QString>> notifications;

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
  bool confirm(QWidget*, const QString& title, const QString& text, const QString& accept,
               const QString& reject) override {
    questions.append({title, text});
    answers_offered.append(accept + "|" + reject);
    return next_confirm.isEmpty() ? false : next_confirm.takeFirst();
  }
  void show_summary(QWidget*, const QString& title, const QString& text) override {
    summaries.append({title, text});
  }
  void notify(const QString& title, const QString& text) override {
    notifications.append({title, text});
  }

 private:
  void record(const QString& title, const QString& start_dir) {
    titles.append(title);
    start_dirs.append(start_dir);
  }
};

}  // namespace mediasplit::testing
