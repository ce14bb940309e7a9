// Settings kept between sessions: real windows on a settings file of the
// test's own (never the user's).

#include "ui/remembered_settings.h"

#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "ui/main_window.h"
#include "ui/scripted_prompts.h"
#include "ui/thread_choices.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Drives MainWindow over an INI file in a temporary folder and checks which settings survive from
// one window to the next. A test fills in controls or writes the file itself, then opens a window
// through the fixture, which puts a new QSettings on the same path. What the window reports is
// compared with a RememberedSettings built by hand or with the first-start values, which depend on
// the machine's thread count and so are computed here. ScriptedPrompts answers the pickers, and
// the start folders it records show what a picker remembers.
RememberedSettings first_start_values() {
  return default_remembered_settings(thread_choices(QThread::idealThreadCount()));
}

// GoogleTest builds a new fixture for each test, so a test begins with an empty folder and no
// settings file unless it writes one.
class RememberedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString settings_path() const { return dir_.filePath("mediasplit.ini"); }

  // A window as the program starts it: a fresh store on the settings file.
  std::unique_ptr<MainWindow> open_window() {
    // Replacing the store destroys the previous one, to which an earlier window was given a plain
    // pointer. Tests therefore let the old window go out of scope before they call this again.
    store_ = std::make_unique<QSettings>(settings_path(), QSettings::IniFormat);
    auto window = std::make_unique<MainWindow>(prompts_, true, QString());
    window->use_settings_store(store_.get());
    window->set_close_handler([] {});
    return window;
  }

  template <typename T = QWidget>
  static T* child(MainWindow& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    // EXPECT, because GoogleTest's ASSERT macros need a function that returns void; the message
    // names the missing control.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Has to run before open_window(), so that the new store finds this content. WriteOnly truncates
  // what an earlier window left, and the QFile is flushed and closed when it goes out of scope.
  void write_settings_file(const QByteArray& content) const {
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  // Declared first and so destroyed last: the store may still write its file on destruction, and
  // the folder has to exist then.
  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  std::unique_ptr<QSettings> store_;
};

TEST_F(RememberedSettingsTest, FirstStartShowsTheDefaults) {
  auto window = open_window();
  EXPECT_EQ(window->remembered_settings(), first_start_values());
  EXPECT_EQ(window->current_settings(), SplitSettings());
  EXPECT_EQ(window->size(), MainWindow::kInitialSize);
  // No folder answer is queued, so the picker counts as cancelled, but it still records the start
  // folder it was given.
  child<QPushButton>(*window, "out_browse_btn")->click();
  EXPECT_EQ(prompts_.start_dirs, QStringList({""})) << "the picker's own choice";
}

TEST_F(RememberedSettingsTest, ClosingKeepsWhatTheNextStartShows) {
  const QString picked_dir = dir_.filePath("media");
  ASSERT_TRUE(QDir().mkpath(picked_dir));
  {
    auto window = open_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    prompts_.next_file = {"/cues/b.lrc"};
    // The cue-file picker is used under the subtitle method, then the method moves on to random;
    // the last choice is the one expected after the restart.
    child<QRadioButton>(*window, "rb_split_sub")->click();
    child<QPushButton>(*window, "segment_file_btn")->click();
    child<QRadioButton>(*window, "rb_split_random")->click();
    child<QLineEdit>(*window, "out_entry")->setText("/out 输出");
    child<QLineEdit>(*window, "parts_entry")->setText("7");
    child<QLineEdit>(*window, "seconds_entry")->setText("3.5");
    child<QLineEdit>(*window, "min_seconds_entry")->setText("x");  // any text is kept
    child<QLineEdit>(*window, "max_seconds_entry")->setText("");
    child<QLineEdit>(*window, "min_silence_entry")->setText("0.8");
    child<QLineEdit>(*window, "silence_db_entry")->setText("-42");
    child<QLineEdit>(*window, "min_piece_entry")->setText("2,5");
    child<QCheckBox>(*window, "keep_last_chk")->setChecked(false);
    child<QCheckBox>(*window, "only_first_chk")->setChecked(true);
    child<QCheckBox>(*window, "open_folder_var")->setChecked(false);
    child<QCheckBox>(*window, "include_subfolders")->setChecked(true);
    child<QComboBox>(*window, "thread_combo")->setCurrentIndex(0);
    // Answers are taken in click order: the output picker gets /chosen/out, the add-folder picker
    // gets picked_dir.
    prompts_.next_folder = {"/chosen/out", picked_dir};
    // The outer braces are the queue of answers, the inner ones the files of a single answer.
    prompts_.next_files = {{picked_dir + "/a.mp3"}};
    child<QPushButton>(*window, "out_browse_btn")->click();
    child<QPushButton>(*window, "add_folder_btn")->click();
    child<QPushButton>(*window, "add_files_btn")->click();
    window->resize(760, 700);
    // The close follows the last change. The block then ends and destroys this window before
    // open_window() replaces its store.
    window->close();
  }

  auto window = open_window();
  RememberedSettings expected;
  expected.split.split_method = SplitMethod::RandomSeconds;
  expected.split.output_dir = "/chosen/out";  // the picker's answer came last
  expected.split.parts_text = "7";
  expected.split.seconds_text = "3.5";
  expected.split.min_seconds_text = "x";
  expected.split.max_seconds_text = "";
  expected.split.min_silence_text = "0.8";
  expected.split.silence_db_text = "-42";
  expected.split.min_piece_text = "2,5";
  expected.split.keep_last = false;
  expected.split.only_first = true;
  expected.split.open_folder = false;
  expected.include_subfolders = true;
  expected.thread_text = "1";
  EXPECT_EQ(window->remembered_settings(), expected);
  EXPECT_TRUE(child<QRadioButton>(*window, "rb_split_random")->isChecked());
  EXPECT_EQ(window->thread_text(), "1");
  EXPECT_EQ(child<QLineEdit>(*window, "silence_db_entry")->text(), "-42") << "shown, not only kept";
  EXPECT_EQ(window->current_settings().segment_file, "") << "the cue file is not kept";
  EXPECT_EQ(window->size(), QSize(760, 700));

  // Each picker opens where it was left.
  prompts_.start_dirs.clear();
  // Both windows share prompts_, hence the clear above. The answer queues are used up by now, so
  // these pickers are cancelled and only their start folders matter.
  child<QPushButton>(*window, "out_browse_btn")->click();
  child<QPushButton>(*window, "add_folder_btn")->click();
  child<QPushButton>(*window, "add_files_btn")->click();
  child<QRadioButton>(*window, "rb_split_sub")->click();
  child<QPushButton>(*window, "segment_file_btn")->click();
  // A picked file leaves its folder behind: /cues/b.lrc gives /cues, and a.mp3 gives picked_dir,
  // the same folder that the folder picker returned.
  EXPECT_EQ(prompts_.start_dirs, QStringList({"/chosen/out", picked_dir, picked_dir, "/cues"}));
}

TEST_F(RememberedSettingsTest, ADamagedOrUnreadableFileGivesTheDefaults) {
  // The garbage needs its explicit length of 9, since it begins with a zero byte that would end a
  // plain C string at once. In the second case QSettings reads unquoted commas as a list, so parts
  // and out_dir do not arrive as plain text. The third stops inside the word fixed_seconds, and a
  // partial name must not select a method.
  const struct {
    const char* name;
    QByteArray content;
  } damaged[] = {
      {"binary garbage", QByteArray("\x00\xff\xfe[\x01=\x02\n\x00", 9).repeated(50)},
      {"values of the wrong kind",
       "[split]\nmethod=banana\nkeep_last=maybe\nonly_first=1\nparts=a, b, c\n"
       "[run]\nthreads=999\nopen_folder=\n[window]\ngeometry=not a geometry\n"
       "[pickers]\nout_dir=1, 2\n"},
      {"cut off while written", "[split]\nmethod=fixed_sec"},
  };
  for (const auto& file : damaged) {
    SCOPED_TRACE(file.name);
    write_settings_file(file.content);
    auto window = open_window();
    window->show();
    EXPECT_EQ(window->remembered_settings(), first_start_values());
    EXPECT_EQ(window->size(), MainWindow::kInitialSize);
    // prompts_ outlives the rounds; without this the start folders of earlier rounds would still
    // be listed.
    prompts_.start_dirs.clear();
    child<QPushButton>(*window, "out_browse_btn")->click();
    EXPECT_EQ(prompts_.start_dirs, QStringList({""}));
    window->close();  // writing over the damage works
  }

  // A folder where the file should be can be neither read nor written.
  QFile::remove(settings_path());
  // mkpath() cannot make a folder while a file holds the name, hence the removal first.
  ASSERT_TRUE(QDir().mkpath(settings_path()));
  auto window = open_window();
  EXPECT_EQ(window->remembered_settings(), first_start_values());
  // Gives the close a changed value to store, which must not replace the folder.
  child<QLineEdit>(*window, "parts_entry")->setText("9");
  window->close();
  EXPECT_TRUE(QFileInfo(settings_path()).isDir());
}

// Values are judged one by one: keep_last=banana falls back to its default, while method and
// seconds from the same section are taken.
TEST_F(RememberedSettingsTest, SomeGoodValuesSurviveAmongBadOnes) {
  write_settings_file("[split]\nmethod=fixed_seconds\nseconds=4\nkeep_last=banana\n");
  auto window = open_window();
  RememberedSettings expected = first_start_values();
  expected.split.split_method = SplitMethod::FixedSeconds;
  expected.split.seconds_text = "4";
  EXPECT_EQ(window->remembered_settings(), expected);
}

TEST_F(RememberedSettingsTest, RestoringTheDefaultsBringsBackAFirstStart) {
  auto window = open_window();
  window->deferred_ui_setup();
  child<QRadioButton>(*window, "rb_split_sub")->click();
  child<QLineEdit>(*window, "segment_file_entry")->setText("/cues/a.srt");
  child<QLineEdit>(*window, "out_entry")->setText("/somewhere");
  child<QLineEdit>(*window, "parts_entry")->setText("5");
  child<QLineEdit>(*window, "min_piece_entry")->setText("3");
  child<QCheckBox>(*window, "open_folder_var")->setChecked(false);
  child<QCheckBox>(*window, "include_subfolders")->setChecked(true);
  child<QComboBox>(*window, "thread_combo")->setCurrentIndex(0);

  // Not while a run goes on: it would change the method under the run.
  window->update_ui_state(true);
  EXPECT_FALSE(child(*window, "defaults_btn")->isEnabled());
  // Called directly, because a click on the disabled button would do nothing. The method still
  // being SubtitleItems shows that the defaults were not applied.
  window->restore_default_settings();
  EXPECT_EQ(window->current_settings().split_method, SplitMethod::SubtitleItems);
  window->reset_ui();

  ASSERT_TRUE(child(*window, "defaults_btn")->isEnabled());
  // Queued before the click, as a question without an answer counts as no.
  prompts_.next_confirm = {true};
  child<QPushButton>(*window, "defaults_btn")->click();
  EXPECT_EQ(window->remembered_settings(), first_start_values());
  EXPECT_TRUE(child<QRadioButton>(*window, "rb_split_equal")->isChecked());
  // Restoring the values is not enough: the equal split needs its parts entry usable again and the
  // cue-file entry disabled.
  EXPECT_TRUE(child(*window, "parts_entry")->isEnabled()) << "the method rules follow";
  EXPECT_FALSE(child(*window, "segment_file_entry")->isEnabled());
  SplitSettings expected;
  expected.segment_file = "/cues/a.srt";  // belongs to the batch, not to the settings
  EXPECT_EQ(window->current_settings(), expected);
}

}  // namespace
}  // namespace mediasplit
