// The window's cue field used for several media: its run logs the shared transcript once, as the
// command line does.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main_window.h"
#include "ui/scripted_prompts.h"
#include "app/audio_splitter_app.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

TEST(WindowSharedCue, OneCueFileForSeveralMediaIsLoggedOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::ScriptedPrompts prompts;
  // `prompts` is declared before `app`, which keeps a pointer to it, and so is destroyed after it.
  AudioSplitterApp app(qt_dnd_facts(), &prompts, [] {});
  MainWindow& window = app.root();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QCheckBox*>("open_folder_var")->setChecked(false);
  window.findChild<QLineEdit*>("out_entry")->setText(dir.filePath("out"));

  QStringList media;
  // The same sound under two names: two separate media, told apart in the log.
  for (const char* name : {"a.mp3", "b.mp3"}) {
    media << dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QFile::copy(testing::test_media("sine_5s.mp3"), media.last()));
  }
  const QString cue = dir.filePath("talk.srt");
  QFile file(cue);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A single cue, one second long (0.5 s to 1.5 s), is enough for both media to be cut by it.
  file.write("1\n00:00:00,500 --> 00:00:01,500\nhello\n");
  file.close();

  prompts.next_files.append(media);
  window.findChild<QPushButton*>("add_files_btn")->click();
  window.findChild<QRadioButton*>("rb_split_sub")->click();
  // The path goes straight into the field, so no picker answer is queued for it.
  window.findChild<QLineEdit*>("segment_file_entry")->setText(cue);
  window.findChild<QPushButton*>("start_btn")->click();
  // The buttons alone could also match a window whose run hasn't begun. The summary line in the
  // log shows that it has run and counted both files.
  QTRY_VERIFY_WITH_TIMEOUT(
      !window.findChild<QPushButton*>("stop_btn")->isEnabled() &&
          window.findChild<QPushButton*>("start_btn")->isEnabled() &&
          window.findChild<QPlainTextEdit*>("log_text")->toPlainText().contains("共 2 个文件"),
      120000);
  const QStringList lines =
      window.findChild<QPlainTextEdit*>("log_text")->toPlainText().split(QLatin1Char('\n'));
  // Whole lines are counted, with the path in the platform's separators. A note written once per
  // medium would give 2 here, and a missing one 0.
  EXPECT_EQ(lines.count("[字幕] 同一个字幕文件用于 2 个媒体: " + QDir::toNativeSeparators(cue)), 1)
      << lines.join('\n').toStdString();
  // On a list, contains() matches an entire line, so nothing may stand before or after the name.
  EXPECT_TRUE(lines.contains("成功处理: a.mp3")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("成功处理: b.mp3")) << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace mediasplit
