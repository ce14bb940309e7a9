// "更多选项…": the dialog of the manifest, the aligned subtitle file, the
// padding, the video exactness and the alignment of a .txt, with real
// widgets and a settings file of the test's own.

#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main_window.h"
#include "ui/more_options_dialog.h"
#include "ui/remembered_settings.h"
#include "ui/scripted_prompts.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Clicks through the main window and its options dialog, then compares what the dialog shows with
// what the window reports as its settings. A fixture lives for one test and owns a temporary
// directory; the windows opened in that test share one INI file there, so closing a window and
// opening another acts as a restart. The helpers find controls by object name. One test uses no
// widgets and reads hand-written INI text directly.
class MoreOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // The window gets a raw pointer to store_, and a second call replaces that object, so an earlier
  // window must be destroyed first.
  std::unique_ptr<MainWindow> open_window() {
    store_ = std::make_unique<QSettings>(dir_.filePath("mediasplit.ini"), QSettings::IniFormat);
    auto window = std::make_unique<MainWindow>(prompts_, true, QString());
    window->use_settings_store(store_.get());
    window->set_close_handler([] {});
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->deferred_ui_setup();
    return window;
  }

  // Clicks the button and gives the dialog it opened.
  static MoreOptionsDialog* open_dialog(MainWindow& window) {
    auto* button = window.findChild<QPushButton*>("more_options_btn");
    EXPECT_NE(button, nullptr);
    // ASSERT macros need a void function, so this helper records the failure, returns null and
    // leaves it to the caller to stop.
    if (button == nullptr) {
      return nullptr;
    }
    EXPECT_EQ(button->text(), QStringLiteral("更多选项…"));
    button->click();
    // Reached while the dialog is still open, so the button's handler must return at once; a
    // dialog run with exec() would block click() until it was closed.
    auto* dialog = window.findChild<MoreOptionsDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    return dialog;
  }

  template <typename T>
  static T* control(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  static void press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    control<QDialogButtonBox>(dialog, "more_options_buttons")->button(which)->click();
  }

  // Declared first and so destroyed last: the store can still write its file before the directory
  // is removed.
  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  std::unique_ptr<QSettings> store_;
};

TEST_F(MoreOptionsTest, OkTakesTheValuesCancelKeepsThem) {
  auto window = open_window();
  MoreOptionsDialog* dialog = open_dialog(*window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->values(), MoreOptions{});  // a first start: all off, 0, auto
  control<QCheckBox>(*dialog, "manifest_chk")->click();
  control<QCheckBox>(*dialog, "aligned_srt_chk")->click();
  control<QSpinBox>(*dialog, "pad_spin")->setValue(150);
  auto* exact = control<QComboBox>(*dialog, "exact_combo");
  // The choices are made by index, so the count is pinned first: index 1 is Always and index 2 is
  // Never.
  ASSERT_EQ(exact->count(), 3);
  exact->setCurrentIndex(2);
  auto* align = control<QComboBox>(*dialog, "align_combo");
  ASSERT_EQ(align->count(), 2);
  EXPECT_EQ(align->itemText(0), QStringLiteral("按停顿"));
  EXPECT_EQ(align->itemText(1), QStringLiteral("按文字内容"));
  align->setCurrentIndex(1);
  press(*dialog, QDialogButtonBox::Ok);

  const SplitSettings taken = window->current_settings();
  EXPECT_EQ(taken.align, AlignMode::Words);
  EXPECT_EQ(window->run_request().settings.align, AlignMode::Words);
  EXPECT_TRUE(taken.write_manifest);
  EXPECT_TRUE(taken.write_aligned_srt);
  EXPECT_EQ(taken.pad_ms, 150);
  EXPECT_EQ(taken.exact, ExactMode::Never);

  // The closed dialog is gone; a new one shows what was taken.
  QTRY_VERIFY(window->findChild<MoreOptionsDialog*>() == nullptr);
  dialog = open_dialog(*window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->values(), (MoreOptions{true, true, 150, ExactMode::Never, AlignMode::Words}));
  // Both edits differ from what was taken, so a Cancel that let either through would fail the
  // comparison below.
  control<QCheckBox>(*dialog, "manifest_chk")->click();
  control<QSpinBox>(*dialog, "pad_spin")->setValue(0);
  press(*dialog, QDialogButtonBox::Cancel);
  EXPECT_EQ(window->current_settings(), taken);
}

TEST_F(MoreOptionsTest, KeptWithTheRememberedSettingsAndReset) {
  {
    auto window = open_window();
    MoreOptionsDialog* dialog = open_dialog(*window);
    ASSERT_NE(dialog, nullptr);
    control<QCheckBox>(*dialog, "manifest_chk")->click();
    control<QSpinBox>(*dialog, "pad_spin")->setValue(300);
    control<QComboBox>(*dialog, "exact_combo")->setCurrentIndex(1);
    control<QComboBox>(*dialog, "align_combo")->setCurrentIndex(1);
    press(*dialog, QDialogButtonBox::Ok);
    window->close();
  }
  // The first window is gone with its scope; these values can only have come through the settings
  // store.
  auto window = open_window();
  const SplitSettings kept = window->current_settings();
  EXPECT_TRUE(kept.write_manifest);
  EXPECT_FALSE(kept.write_aligned_srt);
  EXPECT_EQ(kept.pad_ms, 300);
  EXPECT_EQ(kept.exact, ExactMode::Always);
  EXPECT_EQ(kept.align, AlignMode::Words);
  EXPECT_EQ(window->remembered_settings().split.pad_ms, 300);

  // The answer must be in place before the click, because the handler asks for it before click()
  // returns.
  prompts_.next_confirm = {true};
  window->findChild<QPushButton*>("defaults_btn")->click();
  EXPECT_EQ(more_options_of(window->current_settings()), MoreOptions{});
}

// The first case sets every option to a valid value other than its default, which proves that the
// keys are read at all. The others hold unknown words or a padding just outside the range. Such a
// padding is not clamped: 10001 gives the default 0, not 10000.
TEST_F(MoreOptionsTest, BadStoredValuesTakeTheirDefaults) {
  struct Case {
    const char* content;
    MoreOptions expected;
  };
  const Case cases[] = {
      {"[split]\npad_ms=250\nexact=never\nalign=words\n[output]\nmanifest=true\n"
       "aligned_srt=true\n",
       {true, true, 250, ExactMode::Never, AlignMode::Words}},
      {"[split]\npad_ms=abc\nexact=sometimes\nalign=letters\n[output]\nmanifest=yes\n", {}},
      {"[split]\npad_ms=-1\n", {}},
      {"[split]\npad_ms=10001\n", {}},
  };
  for (const Case& c : cases) {
    {
      // The scope closes the file, which flushes the text before QSettings reads the same path.
      QFile file(dir_.filePath("mediasplit.ini"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.content);
    }
    const QSettings store(dir_.filePath("mediasplit.ini"), QSettings::IniFormat);
    const RememberedSettings values = read_remembered_settings(store, thread_choices(2));
    EXPECT_EQ(more_options_of(values.split), c.expected) << c.content;
  }
}

TEST_F(MoreOptionsTest, NotDuringARun) {
  auto window = open_window();
  auto* button = window->findChild<QPushButton*>("more_options_btn");
  ASSERT_NE(button, nullptr);
  window->update_ui_state(true);
  QTRY_VERIFY(!button->isEnabled());
  // Called directly, past the disabled button, so the method itself must refuse to open the dialog
  // during a run.
  window->show_more_options();
  EXPECT_EQ(window->findChild<MoreOptionsDialog*>(), nullptr);
  window->reset_ui();
  QTRY_VERIFY(button->isEnabled());
}

}  // namespace
}  // namespace mediasplit
