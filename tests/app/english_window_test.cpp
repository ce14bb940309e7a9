// The English window: no Chinese text is left in it, its dialogs, a run's log, states and title.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main_window.h"
#include "ui/more_options_dialog.h"
#include "ui/plan_preview_dialog.h"
#include "ui/scripted_prompts.h"
#include "app/audio_splitter_app.h"
#include "app/window_look.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Chinese characters and the full-width punctuation that goes with them.
bool has_chinese(const QString& text) {
  // Static, so the pattern is compiled once and not for each text. The ranges are CJK punctuation,
  // the common ideographs and the full-width forms: "：" (U+FF1A) falls in the last one and
  // matches, an ASCII ":" doesn't.
  static const QRegularExpression chinese(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  return text.contains(chinese);
}

// The language choice is named in both languages on purpose: whoever can't
// read the current one still finds it.
bool is_bilingual_language_choice(const QWidget* widget) {
  if (widget->objectName() == QLatin1String("language_combo")) {
    return true;
  }
  // The combo's label is recognised by its buddy, so it needs no object name of its own. A label
  // without a buddy counts as ordinary text.
  const auto* label = qobject_cast<const QLabel*>(widget);
  return label && label->buddy() && label->buddy()->objectName() == QLatin1String("language_combo");
}

// Every text `root` and its children show: titles, labels, buttons, tool
// tips, place holders, items, headers, suffixes and actions.
QStringList shown_texts(QWidget* root) {
  QStringList texts;
  // findChildren goes down through all levels but leaves `root` itself out. It is put in front so
  // that its own title and tool tip are read too.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    // Only this widget's own texts are passed over; its children stay in the list as entries of
    // their own.
    if (is_bilingual_language_choice(widget)) {
      continue;
    }
    // The object name leads each text so that a failure tells which widget showed it. It goes
    // through the same search, so an object name with Chinese in it would fail as well.
    const QString name = widget->objectName() + QStringLiteral(": ");
    texts << name + widget->windowTitle() << name + widget->toolTip() << name + widget->statusTip()
          << name + widget->whatsThis();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      texts << name + label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      texts << name + button->text();
    }
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      texts << name + box->title();
    }
    // Only the place holder is the window's own wording; what stands in the entry, such as a path,
    // is not collected.
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
      texts << name + entry->placeholderText();
    }
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
      texts << name + spin->prefix() << name + spin->suffix();
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) {
        texts << name + combo->itemText(i);
      }
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
      for (int column = 0; column < table->columnCount(); ++column) {
        // A column without a header item set gives null here.
        if (const QTableWidgetItem* header = table->horizontalHeaderItem(column)) {
          texts << name + header->text();
        }
      }
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      for (int row = 0; row < list->count(); ++row) {
        // The state is stored under a role of its own, so it is read from there and not from the
        // item's display text. A row without one adds an empty string, which passes.
        texts << name + list->item(row)->data(MainWindow::kStateRole).toString();
      }
    }
    for (const QAction* action : widget->actions()) {
      texts << name + action->text() << name + action->toolTip();
    }
  }
  return texts;
}

// EXPECT and not ASSERT: one run reports every Chinese text left under `root`, not just the first.
void expect_no_chinese(QWidget* root) {
  for (const QString& text : shown_texts(root)) {
    EXPECT_FALSE(has_chinese(text)) << text.toStdString();
  }
}

class EnglishWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so the tests can count on a folder
    // and an exposed window.
    ASSERT_TRUE(dir_.isValid());
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().findChild<QCheckBox*>("open_folder_var")->setChecked(false);
    window().findChild<QLineEdit*>("out_entry")->setText(dir_.filePath("out"));
  }
  MainWindow& window() { return app_.root(); }

  QTemporaryDir dir_;
  // The order of these members matters. The font and translation must be in place before app_
  // builds its window, and prompts_ must outlive app_, which is given a pointer to it. Destruction
  // runs the other way: the window goes first, then the suite's own look comes back.
  testing::WindowLook look_{QStringLiteral("DejaVu Sans"), InterfaceLanguage::English};
  ScriptedPrompts prompts_;
  AudioSplitterApp app_{qt_dnd_facts(), &prompts_, [] {}};
};

TEST_F(EnglishWindowTest, TheWindowAndItsDialogsShowNoChinese) {
  expect_no_chinese(&window());
  // Blank texts would pass the search for Chinese too; a known English word shows that the
  // translation is really there.
  EXPECT_EQ(window().findChild<QPushButton*>("start_btn")->text(), "Start");

  window().findChild<QPushButton*>("more_options_btn")->click();
  // The dialog is looked up after click() has returned, so this relies on it staying open without
  // blocking the click.
  auto* options = window().findChild<MoreOptionsDialog*>();
  ASSERT_NE(options, nullptr);
  expect_no_chinese(options);
  options->reject();

  const QString medium = dir_.filePath("talk.mp3");
  ASSERT_TRUE(QFile::copy(testing::test_media("sine_5s.mp3"), medium));
  // The picker's answer is queued before the click that asks for it.
  prompts_.next_files.append({medium});
  window().findChild<QPushButton*>("add_files_btn")->click();
  window().findChild<QPushButton*>("preview_btn")->click();
  auto* preview = window().findChild<PlanPreviewDialog*>();
  ASSERT_NE(preview, nullptr);
  // The preview goes on working after it opens. The wait runs the event loop until both the plan
  // and the waveform are done, so that the finished dialog is what gets searched.
  QTRY_VERIFY_WITH_TIMEOUT(!preview->busy() && !preview->waveform_busy(), 120000);
  expect_no_chinese(preview);
  preview->reject();
}

// A whole run in English, one file failing: the log, the state column, the
// title, the summary, the pickers and the questions the window asks.
TEST_F(EnglishWindowTest, ARunIsReportedInEnglish) {
  const QString medium = dir_.filePath("talk.mp3");
  ASSERT_TRUE(QFile::copy(testing::test_media("sine_5s.mp3"), medium));
  const QString bad = dir_.filePath("bad.mp3");
  // Plain text under an .mp3 name: the file exists and can be added, but has no media information
  // to read.
  QFile text(bad);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a sound\n");
  // Closed before the run, so that the text is on disk when the file is probed.
  text.close();
  prompts_.next_files.append({medium, bad});
  window().findChild<QPushButton*>("add_files_btn")->click();
  window().findChild<QPushButton*>("start_btn")->click();
  // The state is tested for presence before its stage is read, because the condition is evaluated
  // again and again while the run goes on.
  QTRY_VERIFY_WITH_TIMEOUT(
      window().file_state(bad) && window().file_state(bad)->stage == FileState::Stage::Failed,
      120000);
  QTRY_VERIFY_WITH_TIMEOUT(window().findChild<QPushButton*>("start_btn")->isEnabled(), 120000);
  // The summary line is the run's last: the pump may hand it over after
  // the controls are back.
  auto* log_view = window().findChild<QPlainTextEdit*>("log_text");
  QTRY_VERIFY_WITH_TIMEOUT(log_view->toPlainText().contains("Files: 2;") &&
                               window().windowTitle() == "Media splitter - Done (failed: 1)",
                           120000);
  const QString log = log_view->toPlainText();
  EXPECT_TRUE(log.contains("Processed: talk.mp3")) << log.toStdString();
  EXPECT_TRUE(log.contains("Failed [bad.mp3]: Cannot read the media information"))
      << log.toStdString();
  // The counts add up to the files given: talk.mp3 processed, bad.mp3 failed, none copied, 1 + 0 +
  // 1 = 2.
  EXPECT_TRUE(log.contains("Files: 2; processed 1, copied 0, failed 1")) << log.toStdString();
  EXPECT_FALSE(has_chinese(log)) << log.toStdString();
  EXPECT_EQ(window().windowTitle(), "Media splitter - Done (failed: 1)");
  EXPECT_EQ(state_text(*window().file_state(medium)), "Done");
  // Now the list has rows, so this search also covers the states "Done" and failed, which the
  // other test doesn't reach before its first search.
  expect_no_chinese(&window());
  // The results box comes after the title has turned.
  QTRY_COMPARE_WITH_TIMEOUT(prompts_.summaries.size(), 1, 120000);
  EXPECT_EQ(prompts_.summaries.first().first, "Results");
  EXPECT_TRUE(prompts_.summaries.first().second.startsWith("Failed files: 1\nbad.mp3: Cannot read"))
      << prompts_.summaries.first().second.toStdString();

  window().findChild<QPushButton*>("add_folder_btn")->click();
  window().findChild<QPushButton*>("out_browse_btn")->click();
  // The mode is chosen before the cue picker is opened: click() does nothing on a disabled button,
  // and the count of titles below would then fall short.
  window().findChild<QRadioButton*>("rb_split_sub")->click();
  window().findChild<QPushButton*>("segment_file_btn")->click();
  window().findChild<QPushButton*>("clear_btn")->click();
  window().findChild<QPushButton*>("defaults_btn")->click();
  // One title from adding the files and three from the pickers just opened make 4; clearing and
  // restoring the defaults ask one question each. The counts also keep the loops below from
  // passing on empty lists.
  ASSERT_EQ(prompts_.titles.size(), 4);
  ASSERT_EQ(prompts_.questions.size(), 2);
  for (const QString& asked : prompts_.titles + prompts_.filters + prompts_.answers_offered) {
    EXPECT_FALSE(has_chinese(asked)) << asked.toStdString();
  }
  for (const auto& [title, question] : prompts_.questions) {
    EXPECT_FALSE(has_chinese(title + question)) << (title + question).toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
