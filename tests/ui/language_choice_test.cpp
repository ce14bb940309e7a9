// "界面语言 / Language" in "更多选项…": the choice is remembered for the next start, bad values
// follow the desktop.

#include <memory>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main_window.h"
#include "ui/more_options_dialog.h"
#include "ui/remembered_settings.h"
#include "ui/scripted_prompts.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Checks that the interface language picked in the options dialog survives into a newly opened
// window, using an INI file in a temporary folder. open_window builds a window on that file,
// choose picks a language and answers the dialog, and shown_choice reads what a fresh dialog
// offers. The tests then read the file through a separate QSettings. A window must be gone before
// open_window is called again, because that call replaces the store the window was given.
class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString store_path() const { return dir_.filePath("mediasplit.ini"); }

  std::unique_ptr<MainWindow> open_window() {
    store_ = std::make_unique<QSettings>(store_path(), QSettings::IniFormat);
    auto window = std::make_unique<MainWindow>(prompts_, false, QString());
    window->use_settings_store(store_.get());
    window->set_close_handler([] {});
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  // Opens the dialog, picks the entry whose code is `code`, and answers.
  static void choose(MainWindow& window, const QString& code,
                     QDialogButtonBox::StandardButton answer) {
    // The click must return with the dialog still open, since the next line looks for it.
    window.findChild<QPushButton*>("more_options_btn")->click();
    auto* dialog = window.findChild<MoreOptionsDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>("language_combo");
    ASSERT_NE(combo, nullptr);
    // Looks up by the stored code, not the visible label; the empty code is the entry that follows
    // the desktop.
    const int index = combo->findData(code);
    ASSERT_GE(index, 0) << code.toStdString();
    combo->setCurrentIndex(index);
    dialog->findChild<QDialogButtonBox*>("more_options_buttons")->button(answer)->click();
    // Waits until the dialog is destroyed, so that the next lookup cannot find the old one.
    QTRY_VERIFY(window.findChild<MoreOptionsDialog*>() == nullptr);
  }

  static QString shown_choice(MainWindow& window) {
    window.findChild<QPushButton*>("more_options_btn")->click();
    auto* dialog = window.findChild<MoreOptionsDialog*>();
    // EXPECT with an early return, because gtest's ASSERT macros work only in functions returning
    // void.
    EXPECT_NE(dialog, nullptr);
    if (!dialog) {
      return {};
    }
    const QString code = dialog->interface_language();
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.findChild<MoreOptionsDialog*>(); }));
    return code;
  }

  // Declared first so that it is destroyed last: the store writes its pending changes before the
  // folder is removed.
  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  std::unique_ptr<QSettings> store_;
};

TEST_F(LanguageChoiceTest, OkKeepsTheChoiceForTheNextStartCancelDoesNot) {
  {
    auto window = open_window();
    EXPECT_EQ(shown_choice(*window), "");  // a first start follows the desktop
    choose(*window, "en", QDialogButtonBox::Ok);
    // The cancelled "zh" must not replace the "en" accepted just before.
    choose(*window, "zh", QDialogButtonBox::Cancel);
    // The window's own texts stay as they are until the next start.
    EXPECT_EQ(window->findChild<QPushButton*>("start_btn")->text(), "开始处理");
    window->close();
  }
  EXPECT_EQ(read_interface_language(QSettings(store_path(), QSettings::IniFormat)), "en");
  auto window = open_window();
  EXPECT_EQ(shown_choice(*window), "en");
  // Choosing the empty code has to undo the stored "en", not leave it in place.
  choose(*window, "", QDialogButtonBox::Ok);
  window->close();
  EXPECT_EQ(read_interface_language(QSettings(store_path(), QSettings::IniFormat)), "");
}

TEST_F(LanguageChoiceTest, AStoredValueOtherThanZhOrEnFollowsTheDesktop) {
  // "EN" shows that case counts, and 7 that a value which is not text is tolerated; "zh" is the
  // valid one for contrast.
  for (const QVariant& stored : {QVariant("fr"), QVariant("EN"), QVariant(7), QVariant("zh")}) {
    SCOPED_TRACE(stored.toString().toStdString());
    QSettings store(store_path(), QSettings::IniFormat);
    store.setValue("ui/language", stored);
    // Writes the value out before another QSettings object reads the file.
    store.sync();
    const QString expected = stored == QVariant("zh") ? "zh" : "";
    EXPECT_EQ(read_interface_language(QSettings(store_path(), QSettings::IniFormat)), expected);
  }
}

}  // namespace
}  // namespace mediasplit
