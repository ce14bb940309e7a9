// The window's questions, number checks, shortcuts, tooltips and the view of
// a run the engine reports (state column, red bar, summary, notification).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "sources/source_paths.h"
#include "ui/dnd_status.h"
#include "ui/main_window.h"
#include "ui/scripted_prompts.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Checks how the window reacts to input and to run reports, with no engine behind it. Tests play
// the engine's part: update_ui_state() switches between running and idle, and piece_finished(),
// file_finished() and run_ended() deliver results. ScriptedPrompts answers questions and records
// them, while the log sink and the close handler write into fixture members. Start and stop
// requests are only observed through signal spies, so nothing is ever split. The window has to be
// shown and active before a test begins, because shortcuts depend on it.
class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    window_.set_log_sink([this](const QString& line) { log_.append(line); });
    window_.set_close_handler([this] { ++closes_; });
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    window_.deferred_ui_setup();
  }

  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Creates an empty file and returns its path in normalized form, so that it can be compared
  // directly with what source_items() reports.
  QString make_file(const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return normalize_source_path(path);
  }
  // Hands all names to the file picker as one answer. A name used twice gives the same path again,
  // which the list treats as already present.
  QStringList add(const QStringList& names) {
    QStringList files;
    for (const QString& name : names) {
      files.append(make_file(name));
    }
    prompts_.next_files.append(files);
    child<QPushButton>("add_files_btn")->click();
    return files;
  }
  QString row_state(int row) {
    return child<QListWidget>("src_list")->item(row)->data(MainWindow::kStateRole).toString();
  }

  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  QStringList log_;
  int closes_ = 0;
  // Declared last, so it is built after the members its handlers write to and destroyed before
  // them.
  MainWindow window_{prompts_, true, dnd_status_text(qt_dnd_facts(), "Qt")};
};

TEST_F(WindowInputTest, ClosingDuringARunAsksAndOnlyStopAndCloseCloses) {
  window_.update_ui_state(true);
  window_.close();  // no answer: cancelled
  EXPECT_EQ(closes_, 0);
  EXPECT_TRUE(window_.isVisible());
  ASSERT_EQ(prompts_.questions.size(), 1);
  EXPECT_EQ(prompts_.questions.first().second, "正在处理，关闭将停止当前任务并删除未完成的片段。");
  EXPECT_EQ(prompts_.answers_offered.first(), "停止并关闭|取消");

  // One yes is queued and used up by the next close, so later questions are answered no again.
  prompts_.next_confirm = {true};
  window_.close();
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(prompts_.questions.size(), 2);

  window_.update_ui_state(false);  // idle: no question
  // The third close starts from a visible window again; the count of questions staying at 2 shows
  // that idle closing asks nothing.
  window_.show();
  window_.close();
  EXPECT_EQ(closes_, 2);
  EXPECT_EQ(prompts_.questions.size(), 2);
}

TEST_F(WindowInputTest, ClearingAndDefaultsAskFirst) {
  const QStringList files = add({"a.mp3", "b.mp3"});
  child<QPushButton>("clear_btn")->click();  // answered no
  EXPECT_EQ(window_.source_items(), files);
  ASSERT_EQ(prompts_.answers_offered.size(), 1);
  EXPECT_EQ(prompts_.answers_offered.first(), "清空|取消");
  prompts_.next_confirm = {true};
  // The list's own clear action must ask as the button does; this is the second and last question
  // about clearing.
  child<QListWidget>("src_list")->findChild<QAction*>("clear_action")->trigger();
  EXPECT_TRUE(window_.source_items().isEmpty());
  child<QPushButton>("clear_btn")->click();  // an empty list: nothing to ask
  EXPECT_EQ(prompts_.questions.size(), 2);

  child<QLineEdit>("parts_entry")->setText("7");
  child<QPushButton>("defaults_btn")->click();
  // The question was answered no, so the typed value has to survive.
  EXPECT_EQ(window_.current_settings().parts_text, "7");
  EXPECT_EQ(prompts_.answers_offered.last(), "恢复默认设置|取消");
  prompts_.next_confirm = {true};
  child<QPushButton>("defaults_btn")->click();
  EXPECT_EQ(window_.current_settings().parts_text, SplitSettings().parts_text);
}

TEST_F(WindowInputTest, NumbersAreCheckedAsTypedAndStartIsRefusedWithTheSameReason) {
  // Each row picks the method that uses the entry, a text to refuse and one to accept. The parts
  // entry takes whole numbers only, so 2.5 fails there, while 1.5 and 9e1 pass as seconds. A
  // decimal comma and nan are refused too.
  const struct {
    const char* radio;
    const char* entry;
    const char* bad;
    const char* reason;
    const char* good;
  } cases[] = {
      {"rb_split_equal", "parts_entry", "abc", "无法将 'abc' 解析为整数", "3"},
      {"rb_split_equal", "parts_entry", "2.5", "无法将 '2.5' 解析为整数", ""},
      {"rb_split_fixed", "seconds_entry", "1,5", "无法将 '1,5' 解析为数字", "1.5"},
      {"rb_split_random", "min_seconds_entry", "x", "无法将 'x' 解析为数字", "2"},
      {"rb_split_random", "max_seconds_entry", "nan", "无法将 'nan' 解析为数字", "9e1"},
  };
  // With a medium in the list, a refused start can only come from the number under test.
  add({"a.mp3"});
  QSignalSpy starts(&window_, &MainWindow::start_requested);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    child<QRadioButton>(c.radio)->click();
    auto* entry = child<QLineEdit>(c.entry);
    // Read before anything is typed, as the reason replaces the tooltip while the text is bad and
    // the plain one must return afterwards.
    const QString plain_tip = entry->toolTip();
    entry->clear();
    QTest::keyClicks(entry, c.bad);
    EXPECT_TRUE(entry->property("invalid").toBool());
    EXPECT_EQ(entry->toolTip(), QString::fromUtf8(c.reason));
    child<QPushButton>("start_btn")->click();
    ASSERT_FALSE(prompts_.errors.isEmpty());
    EXPECT_EQ(prompts_.errors.last(), qMakePair(QString("错误"), QString::fromUtf8(c.reason)));
    // The spy spans all rounds, so one start slipping through would fail the later rounds as well.
    EXPECT_EQ(starts.count(), 0);

    // Also prepares the next round: the shortest length is left at 2 when the longest is tested,
    // so only one entry is bad at a time.
    entry->setText(c.good);  // empty takes the default
    EXPECT_FALSE(entry->property("invalid").toBool());
    EXPECT_EQ(entry->toolTip(), plain_tip);
  }
  // An entry the method does not use does not hold the start back.
  child<QLineEdit>("parts_entry")->setText("abc");
  child<QRadioButton>("rb_split_fixed")->click();
  child<QPushButton>("start_btn")->click();
  // seconds_entry still holds 1.5 from its round, so the fixed method has a valid number while the
  // parts entry holds abc.
  EXPECT_EQ(starts.count(), 1);
}

TEST_F(WindowInputTest, EachShortcutDoesWhatItsControlDoes) {
  QSignalSpy starts(&window_, &MainWindow::start_requested);
  QSignalSpy stops(&window_, &MainWindow::stop_requested);
  const auto key = [this](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&window_, k, mods);
  };
  key(Qt::Key_O, Qt::ControlModifier);
  // Neither picker has an answer queued, so both are cancelled and the list stays empty for the
  // preview below.
  ASSERT_EQ(prompts_.titles.size(), 1);
  EXPECT_EQ(prompts_.titles.last(), "选择音视频文件");
  key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(prompts_.titles.size(), 2);
  EXPECT_EQ(prompts_.titles.last(), "选择文件夹");

  key(Qt::Key_P, Qt::ControlModifier);  // an empty list: the preview says so
  ASSERT_EQ(prompts_.errors.size(), 1);
  EXPECT_EQ(prompts_.errors.last().second, "请先添加或拖入媒体文件/文件夹");

  const QStringList files = add({"a.mp3", "b.mp3"});
  child<QListWidget>("src_list")->item(0)->setSelected(true);
  child<QPushButton>("start_btn")->setFocus();  // Delete acts wherever the focus is
  key(Qt::Key_Delete);
  // Row 0 was a.mp3, so b.mp3 is what remains.
  EXPECT_EQ(window_.source_items(), QStringList{files[1]});

  key(Qt::Key_Escape);  // idle: Stop is disabled
  EXPECT_EQ(stops.count(), 0);
  key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(starts.count(), 1);
  // Qt reports the main Return key and the keypad Enter as different keys, so both are tried. The
  // window is still idle after the first start, as no engine answers the signal.
  key(Qt::Key_Enter, Qt::ControlModifier);
  EXPECT_EQ(starts.count(), 2);
  window_.update_ui_state(true);
  key(Qt::Key_Return, Qt::ControlModifier);  // running: Start is disabled
  EXPECT_EQ(starts.count(), 2);
  key(Qt::Key_Escape);
  EXPECT_EQ(stops.count(), 1);
  window_.update_ui_state(false);

  // Idle again by now, so closing asks no question and reaches the handler at once.
  key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(closes_, 1);
}

TEST_F(WindowInputTest, EveryControlSaysWhatItDoes) {
  // Walks the real widget tree, so a named control added later without a tooltip fails here by
  // itself.
  for (QWidget* control : window_.findChildren<QWidget*>()) {
    const bool is_control =
        qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QComboBox*>(control) || qobject_cast<QListWidget*>(control);
    // Inner parts of composite widgets (a combo's own entry) have no name.
    if (is_control && !control->objectName().isEmpty()) {
      EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
    }
  }
}

TEST_F(WindowInputTest, TheRunShowsInTheStateColumnTheBarAndTheSummary) {
  const QStringList files = add({"a.mp3", "bad.mp3", "c.mp3"});
  window_.update_ui_state(true);
  EXPECT_EQ(row_state(0), "等待");
  for (int i = 1; i <= 2; ++i) {
    PieceReport piece;
    piece.file_path = files[0];
    piece.pieces_planned = 4;
    window_.piece_finished(piece);
  }
  // The window counts the reports itself: two of them against 4 planned pieces give 2/4.
  EXPECT_EQ(row_state(0), "处理中 2/4");
  FileReport bad{files[1], FileReport::Outcome::Failed, "无法读取媒体信息（…）: x", 0, 0};
  window_.file_finished(bad);
  window_.file_finished({files[0], FileReport::Outcome::Processed, {}, 4, 4});
  EXPECT_EQ(row_state(0), "成功");
  EXPECT_EQ(row_state(1), "失败");
  // The reason for a failure is readable on its row, while a file that succeeded has no tooltip.
  EXPECT_EQ(child<QListWidget>("src_list")->item(1)->toolTip(), bad.error);
  EXPECT_TRUE(child<QListWidget>("src_list")->item(0)->toolTip().isEmpty());

  // The state follows the file, not the row.
  child<QListWidget>("src_list")->item(0)->setSelected(true);
  window_.remove_selected();
  // Removing a.mp3 moves bad.mp3 from row 1 to row 0 and c.mp3 to row 1, and the states must move
  // with them.
  EXPECT_EQ(row_state(0), "失败");

  window_.update_ui_state(false);
  window_.run_ended({1, 0, 1, 0, false});  // stopped: c never started
  EXPECT_EQ(row_state(1), "已停止");
  auto* bar = child<QProgressBar>("progress");
  EXPECT_TRUE(bar->property("run_failed").toBool());
  EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(0xdc, 0x26, 0x26));
  ASSERT_EQ(prompts_.summaries.size(), 1);
  // Lists the failed file by name with its reason; c.mp3, which never started, is not counted as
  // failed.
  EXPECT_EQ(prompts_.summaries.first().second,
            "失败 1 个文件：\nbad.mp3: 无法读取媒体信息（…）: x");
  EXPECT_TRUE(prompts_.notifications.isEmpty()) << "the window is in front";

  // The next run starts with every file waiting and the bar in its own colour.
  window_.update_ui_state(true);
  // The failure of the last run is forgotten: row 0 is still bad.mp3.
  EXPECT_EQ(row_state(0), "等待");
  EXPECT_FALSE(bar->property("run_failed").toBool());
  EXPECT_NE(bar->palette().color(QPalette::Highlight), QColor(0xdc, 0x26, 0x26));
}

TEST_F(WindowInputTest, FilesAddedDuringARunWaitForTheNextOne) {
  const QStringList first = add({"a.mp3"});
  window_.update_ui_state(true);
  const QStringList later = add({"b.mp3", "c.mp3"});
  EXPECT_EQ(row_state(0), "等待");
  // b.mp3 and c.mp3 were not in the list when the run began, so they are marked for the next run
  // while a.mp3 goes on waiting in this one.
  EXPECT_EQ(row_state(1), "下次运行");
  EXPECT_EQ(row_state(2), "下次运行");
  EXPECT_EQ(log_, QStringList{"[提示] 运行中添加的 2 个文件将在下次运行时处理"});
  add({"b.mp3"});  // already there: nothing new to say
  EXPECT_EQ(log_.size(), 1);
  window_.update_ui_state(false);
  window_.update_ui_state(true);
  // Starting a new run takes the late files in, so they now wait like the others.
  EXPECT_EQ(row_state(2), "等待");
}

// Stands outside the fixture, whose SetUp() would show and activate the window.
TEST(WindowNotification, ARunEndingBehindOtherWindowsIsAnnounced) {
  ScriptedPrompts prompts;
  MainWindow window(prompts, true, QString());  // never shown: not the active window
  window.update_ui_state(true);
  window.update_ui_state(false);
  window.run_ended({3, 1, 2, 0, true});
  ASSERT_EQ(prompts.notifications.size(), 1);
  // The first two counts are added for the successes, 3 + 1 = 4, and the third gives the 2
  // failures.
  EXPECT_EQ(prompts.notifications.first().second, "处理完成：成功 4，失败 2");
}

}  // namespace
}  // namespace mediasplit
