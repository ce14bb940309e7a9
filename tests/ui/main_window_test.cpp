// Drives the real window: defaults, method rules, pickers, drops, engine reports and removal.
#include "ui/main_window.h"

#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "sources/source_paths.h"
#include "ui/dnd_status.h"
#include "ui/scripted_prompts.h"
#include "ui/thread_choices.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;

// Every availability the method rules and the running state decide.
const char* const kRuledControls[] = {"rb_split_equal",    "rb_split_fixed",     "rb_split_random",
                                      "rb_split_sub",      "parts_entry",        "seconds_entry",
                                      "min_seconds_entry", "max_seconds_entry",  "keep_last_chk",
                                      "only_first_chk",    "segment_file_entry", "segment_file_btn",
                                      "thread_combo",      "start_btn",          "stop_btn"};
// Usable whatever the state.
const char* const kAlwaysUsable[] = {"out_entry",      "out_browse_btn", "add_files_btn",
                                     "add_folder_btn", "clear_btn",      "include_subfolders",
                                     "src_list",       "open_folder_var"};

// Drives a real MainWindow by clicking, typing and sending events to child widgets found by object
// name, then compares what the widgets, current_settings and source_items report. ScriptedPrompts
// stands in for the pickers and questions: a test queues answers before the click, and titles,
// filters and errors are recorded for checking. Files are made in a temporary folder for the tests
// that add sources. Calls made from another thread, and the deferred setup, take effect in later
// event loop steps, so those results are awaited with the QTRY macros.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    ASSERT_TRUE(dir_.isValid());
  }

  // Plain QWidget is enough for checks of the enabled state. A wrong name or type records a
  // failure that gives the name, and returns null.
  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // The enabled controls among kRuledControls, as one comparable list.
  QStringList enabled_ruled() {
    // The result follows the order of kRuledControls, so expected lists must be written in that
    // order too.
    QStringList enabled;
    for (const char* name : kRuledControls) {
      if (child(name)->isEnabled()) {
        enabled.append(QLatin1String(name));
      }
    }
    return enabled;
  }
  void expect_always_usable() {
    for (const char* name : kAlwaysUsable) {
      EXPECT_TRUE(child(name)->isEnabled()) << name;
    }
  }

  // Creates an empty file, with its folders, and returns the path before normalisation. Empty is
  // enough: the list tests go by names and places, not by content.
  QString make_file(const QString& relative) {
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  // A drag enters the target first: Qt delivers the drop to the widget that
  // accepted the drag.
  void drop(QWidget* target, QMimeData* mime) {
    // The mime data stays the caller's; both events are delivered before sendEvent returns, so it
    // may live on the caller's stack.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    EXPECT_TRUE(event.isAccepted());
  }
  void drop_urls(QWidget* target, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) {
      urls.append(QUrl::fromLocalFile(path));
    }
    mime.setUrls(urls);
    drop(target, &mime);
  }
  void drop_text(QWidget* target, const QString& payload) {
    QMimeData mime;
    mime.setText(payload);
    drop(target, &mime);
  }

  QStringList list_rows() {
    QStringList rows;
    auto* list = child<QListWidget>("src_list");
    for (int i = 0; i < list->count(); ++i) {
      rows.append(list->item(i)->text());
    }
    return rows;
  }
  QString count_text() { return child<QLabel>("count_var")->text(); }
  QString out_text() { return child<QLineEdit>("out_entry")->text(); }

  // Must come before window_, which is constructed with a reference to it and has to be destroyed
  // first.
  ScriptedPrompts prompts_;
  MainWindow window_{prompts_, true, QStringLiteral("拖拽可用（Qt）")};
  QTemporaryDir dir_;
};

TEST_F(MainWindowTest, StartsWithItsTitleDefaultsAndCreationStates) {
  EXPECT_EQ(window_.windowTitle(), "Mirevan·Talvessa");
  EXPECT_EQ(window_.size(), QSize(920, 820));
  // Ties the widgets' starting values to the defaults of the settings type, so changing one
  // without the other fails here.
  const SplitSettings defaults;
  EXPECT_EQ(window_.current_settings(), defaults);
  EXPECT_EQ(child<QLineEdit>("parts_entry")->text(), "2");
  EXPECT_EQ(child<QLineEdit>("seconds_entry")->text(), "10");
  EXPECT_EQ(child<QLineEdit>("min_seconds_entry")->text(), "5");
  EXPECT_EQ(child<QLineEdit>("max_seconds_entry")->text(), "15");
  EXPECT_TRUE(child<QRadioButton>("rb_split_equal")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("include_subfolders")->isChecked());
  EXPECT_EQ(count_text(), "已选择 0 个文件");
  EXPECT_EQ(child<QProgressBar>("progress")->value(), 0);
  EXPECT_EQ(child<QProgressBar>("progress")->maximum(), 100);
  EXPECT_TRUE(child<QPlainTextEdit>("log_text")->isReadOnly());
  EXPECT_TRUE(child<QPlainTextEdit>("log_text")->toPlainText().isEmpty());
  EXPECT_EQ(child<QLabel>("dnd_label")->text(), "拖拽可用（Qt）");

  // Before the deferred setup: everything enabled but the stop button.
  QStringList all(std::begin(kRuledControls), std::end(kRuledControls));
  all.removeAll("stop_btn");
  EXPECT_EQ(enabled_ruled(), all);

  auto* combo = child<QComboBox>("thread_combo");
  EXPECT_FALSE(combo->isEditable());
  // Computed from this machine's own thread count, so the check holds whatever the number of
  // cores.
  const ThreadChoices choices = thread_choices(QThread::idealThreadCount());
  EXPECT_EQ(combo->count(), choices.texts.size());
  EXPECT_EQ(window_.thread_text(), choices.texts.at(choices.initial_index));
}

// One method's radio button, the setting it stands for and the controls it needs. The list is
// spliced between the radio buttons and the thread drop-down, so its names follow the order of
// kRuledControls.
struct MethodCase {
  const char* radio;
  SplitMethod method;
  QStringList enabled;  // besides the four radio buttons, the drop-down and start
};

// Adds a parameter to the window fixture, so each method is tested on a new window.
class MethodRules : public MainWindowTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodRules, IdleStateEnablesWhatTheMethodNeeds) {
  // The method is picked before the deferred setup, which must then apply that method's rules and
  // not those of the default.
  child<QRadioButton>(GetParam().radio)->click();
  window_.deferred_ui_setup();
  QStringList expected = {"rb_split_equal", "rb_split_fixed", "rb_split_random", "rb_split_sub"};
  expected += GetParam().enabled;
  expected += QStringList{"thread_combo", "start_btn"};
  QTRY_COMPARE(enabled_ruled(), expected);
  expect_always_usable();
  EXPECT_EQ(window_.current_settings().split_method, GetParam().method);

  // A run disables the method and parameter controls, never the rest.
  window_.update_ui_state(true);
  // Compared without waiting: called on the window's own thread, the change must be complete on
  // return.
  EXPECT_EQ(enabled_ruled(), QStringList({"stop_btn"})) << "at once on the window thread";
  expect_always_usable();
  // Holds only while the log stays read-only during the run.
  EXPECT_FALSE(child<QPlainTextEdit>("log_text")->isReadOnly() == false);

  // Back to idle: the same availability as before the run.
  window_.reset_ui();
  EXPECT_EQ(enabled_ruled(), expected);
  EXPECT_FALSE(child<QComboBox>("thread_combo")->isEditable());
}

// The last argument names the tests: substr(9) cuts the nine characters of "rb_split_", so
// "rb_split_equal" gives "equal". gtest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(
    EachMethod, MethodRules,
    ::testing::Values(MethodCase{"rb_split_equal", SplitMethod::EqualParts, {"parts_entry"}},
                      MethodCase{"rb_split_fixed",
                                 SplitMethod::FixedSeconds,
                                 {"seconds_entry", "keep_last_chk", "only_first_chk"}},
                      MethodCase{"rb_split_random",
                                 SplitMethod::RandomSeconds,
                                 {"min_seconds_entry", "max_seconds_entry", "keep_last_chk"}},
                      MethodCase{"rb_split_sub",
                                 SplitMethod::SubtitleItems,
                                 {"segment_file_entry", "segment_file_btn"}}),
    [](const auto& param_info) { return std::string(param_info.param.radio).substr(9); });

TEST_F(MainWindowTest, OnlyFirstDisablesKeepLastWhichKeepsItsTick) {
  window_.deferred_ui_setup();
  child<QRadioButton>("rb_split_fixed")->click();
  auto* keep_last = child<QCheckBox>("keep_last_chk");
  auto* only_first = child<QCheckBox>("only_first_chk");
  EXPECT_TRUE(keep_last->isEnabled());
  // Clicks near the left edge at half height, where the tick box is. The centre of a wide check
  // box can lie beyond its text, where a click does not toggle it.
  QTest::mouseClick(only_first, Qt::LeftButton, {}, QPoint(5, only_first->height() / 2));
  ASSERT_TRUE(only_first->isChecked());
  EXPECT_FALSE(keep_last->isEnabled());
  // The box is ticked from the start; disabling it must not clear the tick, or the choice would be
  // lost when the box is enabled again.
  EXPECT_TRUE(keep_last->isChecked());
  EXPECT_TRUE(window_.current_settings().keep_last) << "a disabled box is still read";
  EXPECT_TRUE(window_.current_settings().only_first);
  only_first->click();
  EXPECT_TRUE(keep_last->isEnabled());
  // Clicking the method already chosen applies the rules again all the same.
  keep_last->setEnabled(false);
  // Clicking a radio button that is already checked emits clicked but not toggled, so rules tied
  // to toggled alone would leave the box disabled.
  child<QRadioButton>("rb_split_fixed")->click();
  EXPECT_TRUE(keep_last->isEnabled());
}

TEST_F(MainWindowTest, EntriesTakeAnyTextAndOtherThreadsReadIt) {
  window_.deferred_ui_setup();
  auto* parts = child<QLineEdit>("parts_entry");
  QTRY_VERIFY(parts->isEnabled());
  parts->clear();
  // Text that is no number has to get through, so the field may not filter what is typed.
  QTest::keyClicks(parts, "x y,");
  parts->insert("三");  // QTest types ASCII only
  child<QRadioButton>("rb_split_random")->click();
  for (const char* name : {"min_seconds_entry", "max_seconds_entry"}) {
    auto* entry = child<QLineEdit>(name);
    QTRY_VERIFY(entry->isEnabled());
    // Selecting the default text first makes the typing replace it.
    entry->selectAll();
    QTest::keyClicks(entry, "-1e9");
  }
  child<QLineEdit>("out_entry")->setText("/some out");
  child<QCheckBox>("open_folder_var")->click();

  SplitSettings seen;
  // The window's thread is blocked in join while the reader runs, so current_settings has to
  // answer without help from the event loop; a call that waited for that loop would hang here.
  std::thread reader([&] { seen = window_.current_settings(); });
  reader.join();
  EXPECT_EQ(seen.parts_text, "x y,三");
  EXPECT_EQ(seen.min_seconds_text, "-1e9");
  EXPECT_EQ(seen.max_seconds_text, "-1e9");
  EXPECT_EQ(seen.output_dir, "/some out");
  EXPECT_EQ(seen.split_method, SplitMethod::RandomSeconds);
  // One click turned it off, so the box starts ticked.
  EXPECT_FALSE(seen.open_folder);
}

TEST_F(MainWindowTest, ScheduledCallsRunOnTheWindowThreadInOrderPerDelay) {
  QStringList order;
  std::atomic<bool> off_thread{false};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      // Odd numbers are posted without delay and even ones with 60 ms, which gives two interleaved
      // series of 25 calls.
      window_.schedule(i % 2 ? 0 : 60, [&, i] {
        off_thread = off_thread || QThread::currentThread() != window_.thread();
        order.append(QString::number(i));
      });
    }
  });
  // No scheduled call can run on the window thread before this returns, as the thread is not
  // processing events. The list is therefore filled during the wait below, and is not shared with
  // the poster.
  poster.join();
  QTRY_COMPARE(order.size(), 50);
  EXPECT_FALSE(off_thread.load());
  QStringList odd;
  QStringList even;
  for (const QString& entry : order) {
    (entry.toInt() % 2 ? odd : even).append(entry);
  }
  QStringList expected_odd;
  QStringList expected_even;
  for (int i = 0; i < 50; ++i) {
    (i % 2 ? expected_odd : expected_even).append(QString::number(i));
  }
  // The two delays are compared apart, since order is expected within one delay and not between
  // neighbouring numbers: 1 comes before 0.
  EXPECT_EQ(odd, expected_odd);
  EXPECT_EQ(even, expected_even);
  EXPECT_EQ(order.first(), "1") << "no delay runs before the delayed calls";
}

TEST_F(MainWindowTest, LogProgressAndTitleShowWhatTheEngineReports) {
  auto* log = child<QPlainTextEdit>("log_text");
  window_.flush_log_buffer({"第一行", "second"});
  window_.flush_log_buffer({"third"});
  // A line end follows the last line of a batch as well, so the next batch starts on its own line.
  EXPECT_EQ(log->toPlainText(), "第一行\nsecond\nthird\n");
  EXPECT_TRUE(log->isReadOnly());
  QTest::keyClicks(log, "typed");
  EXPECT_EQ(log->toPlainText(), "第一行\nsecond\nthird\n") << "the user cannot type";

  // Many lines later the newest one is in view.
  QStringList many;
  for (int i = 0; i < 200; ++i) {
    many.append(QStringLiteral("line %1").arg(i));
  }
  window_.flush_log_buffer(many);
  QTextCursor last(log->document());
  last.movePosition(QTextCursor::End);
  last.movePosition(QTextCursor::PreviousBlock);
  ASSERT_EQ(last.block().text(), "line 199");
  EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect(last)));
  QTextCursor first(log->document());
  // The first line must be out of view, which shows that the log scrolled and is not merely tall
  // enough for all the lines.
  EXPECT_FALSE(log->viewport()->rect().intersects(log->cursorRect(first)));

  window_.set_progress(37.6);
  // The bar holds whole numbers, and 37.6 is rounded to 38, not cut to 37.
  EXPECT_EQ(child<QProgressBar>("progress")->value(), 38);
  window_.set_progress(100);
  EXPECT_EQ(child<QProgressBar>("progress")->value(), 100);
  window_.set_status("处理完成");
  EXPECT_EQ(window_.windowTitle(), "媒体分割工具 - 处理完成");

  window_.show_error("错误", "请先添加或拖入媒体文件/文件夹");
  ASSERT_EQ(prompts_.errors.size(), 1);
  EXPECT_EQ(prompts_.errors.first(),
            qMakePair(QString("错误"), QString("请先添加或拖入媒体文件/文件夹")));

  delete log;  // the window is closing: later lines are dropped
  // Must return without touching the deleted widget, so the window has to notice that its log is
  // gone.
  window_.flush_log_buffer({"late"});
}

TEST_F(MainWindowTest, CueFilePickerOffersFourFiltersAndKeepsTheEntryOnCancel) {
  child<QRadioButton>("rb_split_sub")->click();
  auto* entry = child<QLineEdit>("segment_file_entry");
  entry->setText("/keep.srt");
  // No answer has been queued, which counts as a cancelled picker.
  child<QPushButton>("segment_file_btn")->click();
  EXPECT_EQ(entry->text(), "/keep.srt");
  ASSERT_EQ(prompts_.titles, QStringList({"选择字幕 / TXT 文件"}));
  // Qt separates the filters of a file dialog with two semicolons, so splitting there gives the
  // entries the user sees.
  EXPECT_EQ(
      prompts_.filters.first().split(";;"),
      QStringList({"字幕 / TXT 文件 (*.txt *.srt *.vtt *.lrc)", "TXT 文件（无时间轴） (*.txt)",
                   "字幕文件（带时间轴） (*.srt *.vtt *.lrc)", "所有文件 (*.*)"}));

  prompts_.next_file = {"/cues/我的 字幕.lrc"};
  child<QPushButton>("segment_file_btn")->click();
  EXPECT_EQ(entry->text(), "/cues/我的 字幕.lrc");
  // The picked path must reach the settings too, not just the visible field.
  EXPECT_EQ(window_.current_settings().segment_file, "/cues/我的 字幕.lrc");
}

TEST_F(MainWindowTest, PickedFilesAreAppendedOnceAndOnlyMedia) {
  const QString a = make_file("a.MP3");
  const QString b = make_file("b.txt");
  const QString c = make_file("c.mkv");
  // One inner list is used per click. The second spells a.MP3 with "./", so duplicates must be
  // found after normalisation, and the empty third one is a cancelled picker.
  prompts_.next_files = {{a, b, c}, {c, dir_.filePath("./a.MP3")}, {}};
  child<QPushButton>("add_files_btn")->click();
  const QStringList first = {normalize_source_path(a), normalize_source_path(c)};
  // b.txt is left out and a.MP3 is kept, so the extension is compared without regard to case.
  EXPECT_EQ(window_.source_items(), first);
  EXPECT_EQ(list_rows(), first);
  EXPECT_EQ(count_text(), "已选择 2 个文件");
  child<QPushButton>("add_files_btn")->click();  // both already there
  EXPECT_EQ(list_rows(), first);
  child<QPushButton>("add_files_btn")->click();  // cancelled
  EXPECT_EQ(list_rows(), first);
  EXPECT_EQ(prompts_.titles.first(), "选择音视频文件");
  EXPECT_EQ(prompts_.filters.first(), "媒体文件 (*.*)");

  // Clearing asks first; without a queued yes the list would not be expected to empty.
  prompts_.next_confirm = {true};  // the question is tested with the other questions
  child<QPushButton>("clear_btn")->click();
  EXPECT_TRUE(window_.source_items().isEmpty());
  EXPECT_EQ(list_rows(), QStringList());
  EXPECT_EQ(count_text(), "已选择 0 个文件");
}

TEST_F(MainWindowTest, AddingAFolderWalksSubfoldersOnlyWhenAsked) {
  const QString top = normalize_source_path(make_file("top.flac"));
  const QString deep = normalize_source_path(make_file("sub/inner/deep.Mp4"));
  // The same folder is picked twice, and then the empty string stands for a cancelled picker.
  prompts_.next_folder = {dir_.path(), dir_.path(), QString()};
  child<QPushButton>("add_folder_btn")->click();
  EXPECT_EQ(window_.source_items(), QStringList({top}));
  child<QCheckBox>("include_subfolders")->click();
  child<QPushButton>("add_folder_btn")->click();
  // The second walk meets top.flac again but does not repeat it; the new file goes after the rows
  // already there.
  EXPECT_EQ(window_.source_items(), QStringList({top, deep}));
  child<QPushButton>("add_folder_btn")->click();  // cancelled
  EXPECT_EQ(count_text(), "已选择 2 个文件");
  EXPECT_EQ(prompts_.titles, QStringList({"选择文件夹", "选择文件夹", "选择文件夹"}));
}

TEST_F(MainWindowTest, WalksPassOverOwnOutputFoldersWithALogLine) {
  const QString kept = normalize_source_path(make_file("talk.mp3"));
  // A media file inside makes the check meaningful: were the folder walked, this file would show
  // up in the list.
  make_file("split_output/talk_part1.mp3");
  QStringList logged;
  window_.set_log_sink([&logged](const QString& line) { logged.append(line); });
  child<QCheckBox>("include_subfolders")->click();
  prompts_.next_folder = {dir_.path()};
  child<QPushButton>("add_folder_btn")->click();
  EXPECT_EQ(window_.source_items(), QStringList({kept}));
  // The skipped folder gives one line in all, which starts with the marker and ends with the
  // folder's name.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged.first().startsWith("[跳过输出目录] ")) << logged.first().toStdString();
  EXPECT_TRUE(logged.first().endsWith("split_output")) << logged.first().toStdString();
}

TEST_F(MainWindowTest, ChoosingTheOutputFolderTakesThePickersAnswer) {
  child<QLineEdit>("out_entry")->setText("/before");
  // With no answer queued the picker is cancelled, and the text must stay.
  child<QPushButton>("out_browse_btn")->click();
  EXPECT_EQ(out_text(), "/before");
  prompts_.next_folder = {"/chosen/./dir"};
  child<QPushButton>("out_browse_btn")->click();
  EXPECT_EQ(out_text(), "/chosen/./dir") << "as the picker returns it";
  EXPECT_EQ(prompts_.titles.last(), "选择输出目录");
}

TEST_F(MainWindowTest, DropOntoTheListReplacesItAndSetsTheOutputFolder) {
  const QString old = make_file("old.mp3");
  prompts_.next_files = {{old}};
  child<QPushButton>("add_files_btn")->click();
  const QString x = make_file("in/x y.wav");
  const QString z = make_file("z.ogg");
  auto* viewport = child<QListWidget>("src_list")->viewport();

  // x comes three times: twice by name and once more through its folder. It is listed once, at its
  // first place, and its folder becomes the output folder.
  drop_urls(viewport, {x, z, x, dir_.filePath("in")});
  EXPECT_EQ(list_rows(), QStringList({normalize_source_path(x), normalize_source_path(z)}));
  EXPECT_EQ(count_text(), "已选择 2 个文件");
  EXPECT_EQ(out_text(), normalize_source_path(dir_.filePath("in")));

  // A text payload in list form goes through the payload reading.
  drop_text(viewport, QStringLiteral("%1 {%2}").arg(z, dir_.filePath("in/x y.wav")));
  // Braces keep a path with a blank together in the list form. z now comes first, so the output
  // folder moves to the one that holds z.
  EXPECT_EQ(list_rows(), QStringList({normalize_source_path(z), normalize_source_path(x)}));
  EXPECT_EQ(out_text(), normalize_source_path(dir_.path()));

  // Nothing but a text file: the list empties, the output folder stays.
  drop_urls(viewport, {make_file("notes.txt")});
  // The drop still replaces the list although nothing in it is media, but with no file to go by
  // the output folder is left alone.
  EXPECT_TRUE(list_rows().isEmpty());
  EXPECT_EQ(count_text(), "已选择 0 个文件");
  EXPECT_EQ(out_text(), normalize_source_path(dir_.path()));
}

TEST_F(MainWindowTest, DroppedFolderFollowsTheSubfolderBox) {
  const QString deep = make_file("outer/inner/a.mp3");
  auto* viewport = child<QListWidget>("src_list")->viewport();
  child<QLineEdit>("out_entry")->setText("/kept");
  // The folder holds only a subfolder. With the box unticked nothing is found, so neither the list
  // nor the output field gets an entry.
  drop_urls(viewport, {dir_.filePath("outer")});
  EXPECT_TRUE(list_rows().isEmpty());
  EXPECT_EQ(out_text(), "/kept");
  child<QCheckBox>("include_subfolders")->click();
  drop_urls(viewport, {dir_.filePath("outer")});
  EXPECT_EQ(list_rows(), QStringList({normalize_source_path(deep)}));
  // The output folder is the one that holds the first file found, here outer/inner, and not the
  // folder that was dropped.
  EXPECT_EQ(out_text(), normalize_source_path(dir_.filePath("outer/inner")));
}

TEST_F(MainWindowTest, DropOntoTheOutputEntryTakesTheFirstExistingPath) {
  auto* out = child<QLineEdit>("out_entry");
  const QString file = make_file("d/e.mp3");
  drop_urls(out, {file});
  // A dropped file stands for the folder it lies in.
  EXPECT_EQ(out_text(), dir_.filePath("d"));
  // The missing path is passed over and the next one, which exists, is taken.
  drop_urls(out, {dir_.filePath("missing"), dir_.path()});
  EXPECT_EQ(out_text(), dir_.path());
  // When no path in the payload exists, the field keeps its value.
  drop_text(out, "/no/such/path");
  EXPECT_EQ(out_text(), dir_.path());
  drop_text(out, QStringLiteral("{%1}").arg(dir_.filePath("d/./")));
  EXPECT_EQ(out_text(), dir_.filePath("d/./")) << "as written, not normalised";
  EXPECT_TRUE(window_.source_items().isEmpty()) << "the list is not touched";
}

TEST_F(MainWindowTest, DragsThatCarryNoPathsAreRefused) {
  QMimeData image;
  // An image carries neither URLs nor text, so there is nothing to read a path from.
  image.setImageData(QImage(2, 2, QImage::Format_RGB32));
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child<QLineEdit>("out_entry"), &refused);
  EXPECT_FALSE(refused.isAccepted());
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(dir_.path())});
  QDragEnterEvent taken(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child<QLineEdit>("out_entry"), &taken);
  EXPECT_TRUE(taken.isAccepted());
}

TEST_F(MainWindowTest, RunningStateFromAnotherThreadComesAsALaterStep) {
  window_.deferred_ui_setup();
  // Waits for the deferred setup to finish, so that the changes seen below come from the run
  // alone.
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  std::thread([this] { window_.update_ui_state(true); }).join();
  // No events are processed between the join and this check, so a posted call is still pending and
  // the button still enabled.
  EXPECT_TRUE(child("start_btn")->isEnabled()) << "posted, not run on the caller's thread";
  // The comparison processes events while it waits, which lets the posted call run.
  QTRY_COMPARE(enabled_ruled(), QStringList({"stop_btn"}));
  std::thread([this] { window_.reset_ui(); }).join();
  QTRY_VERIFY(child("start_btn")->isEnabled());
  EXPECT_FALSE(child("stop_btn")->isEnabled());
}

TEST_F(MainWindowTest, EveryRunStartsItsProgressAtZero) {
  auto* bar = child<QProgressBar>("progress");
  window_.set_progress(100);  // where the last run ended
  window_.update_ui_state(true);
  EXPECT_EQ(bar->value(), 0);
  window_.set_progress(40);
  window_.reset_ui();
  // Ending a run leaves the bar alone; the reset belongs to the start of the next one.
  EXPECT_EQ(bar->value(), 40) << "a stopped run keeps showing how far it came";

  window_.set_progress(100);
  // The reset must also happen when the start is announced from another thread, where it arrives
  // as a posted step.
  std::thread([this] { window_.update_ui_state(true); }).join();
  QTRY_COMPARE(bar->value(), 0);
}

TEST_F(MainWindowTest, DeleteAndBackspaceRemoveTheSelectedRows) {
  QStringList files;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
    files.append(normalize_source_path(make_file(name)));
  }
  prompts_.next_files = {files};
  child<QPushButton>("add_files_btn")->click();
  auto* list = child<QListWidget>("src_list");
  // Key handling depends on focus, and a widget has focus only in the active window.
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  list->setFocus();
  ASSERT_TRUE(list->hasFocus());

  // Rows 0 and 2 are not neighbours: removing row 0 first shifts the other to index 1. The rows
  // left must be b.mp3 and d.mp3.
  list->item(0)->setSelected(true);
  list->item(2)->setSelected(true);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list_rows(), QStringList({files[1], files[3]}));
  // The visible rows and the window's own list have to stay in step after a removal.
  EXPECT_EQ(window_.source_items(), list_rows());
  EXPECT_EQ(count_text(), "已选择 2 个文件");

  QTest::keyClick(list, Qt::Key_Delete);  // nothing selected: nothing happens
  EXPECT_EQ(list_rows(), QStringList({files[1], files[3]}));

  list->item(1)->setSelected(true);
  QTest::keyClick(list, Qt::Key_Backspace);
  EXPECT_EQ(list_rows(), QStringList({files[1]}));
  EXPECT_EQ(count_text(), "已选择 1 个文件");

  // Removed files can be added again, at the end.
  prompts_.next_files = {{files[0]}};
  child<QPushButton>("add_files_btn")->click();
  // a.mp3 was removed earlier, so it no longer counts as a duplicate and is appended after b.mp3.
  EXPECT_EQ(window_.source_items(), QStringList({files[1], files[0]}));
}

TEST_F(MainWindowTest, TheListsMenuRemovesTheSelectionOrClearsTheList) {
  QStringList files;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    files.append(normalize_source_path(make_file(name)));
  }
  prompts_.next_files = {files};
  child<QPushButton>("add_files_btn")->click();
  auto* list = child<QListWidget>("src_list");

  // Opens the list's context menu as a right click does and picks `entry`;
  // returns the menu's entries with whether each was enabled.
  const auto pick_from_menu = [list](const QString& entry) {
    QStringList offered;
    // Queued before the menu opens, because sendEvent below does not return until the menu closes;
    // the timer fires inside the menu's own event loop. The captured locals stay alive for the
    // same reason.
    QTimer::singleShot(0, list, [&offered, &entry] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // Without an open menu the list of entries stays empty, and the caller's comparison fails.
      if (!menu) {
        return;
      }
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        offered.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
        chosen = action->text() == entry ? action : chosen;
      }
      if (chosen && chosen->isEnabled()) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      } else {
        // A click on a disabled entry would not close the menu, and sendEvent would then never
        // return.
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            list->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(list->viewport(), &event);  // returns when the menu closes
    return offered;
  };

  // Nothing is selected, so removing is disabled; the helper closes the menu and the rows stay as
  // they are.
  EXPECT_EQ(pick_from_menu("移除所选"), QStringList({"移除所选 (disabled)", "清空"}));
  EXPECT_EQ(list_rows(), files);

  list->item(1)->setSelected(true);
  EXPECT_EQ(pick_from_menu("移除所选"), QStringList({"移除所选", "清空"}));
  EXPECT_EQ(list_rows(), QStringList({files[0], files[2]}));
  EXPECT_EQ(count_text(), "已选择 2 个文件");

  // Clearing from the menu asks the same kind of question as the button, so a yes is queued first.
  prompts_.next_confirm = {true};
  EXPECT_EQ(pick_from_menu("清空"), QStringList({"移除所选 (disabled)", "清空"}));
  EXPECT_TRUE(window_.source_items().isEmpty());
  EXPECT_EQ(count_text(), "已选择 0 个文件");
  // On an empty list both entries are disabled, so no question comes up and no answer is needed.
  EXPECT_EQ(pick_from_menu("清空"), QStringList({"移除所选 (disabled)", "清空 (disabled)"}));
}

TEST_F(MainWindowTest, CueFieldTakesADroppedFileAsALocalPath) {
  child<QRadioButton>("rb_split_sub")->click();
  window_.deferred_ui_setup();
  auto* entry = child<QLineEdit>("segment_file_entry");
  QTRY_VERIFY(entry->isEnabled());
  const QString spaced = make_file("my cues/第 1 集.srt");

  drop_urls(entry, {spaced});
  EXPECT_EQ(entry->text(), spaced);
  EXPECT_EQ(window_.current_settings().segment_file, spaced);

  const struct {
    QString payload;
    QString expected;
  } text_drops[] = {
      // A file manager's text payload: a percent-encoded URL with its line end.
      {QUrl::fromLocalFile(dir_.filePath("x y.vtt")).toString(QUrl::FullyEncoded) + "\r\n",
       dir_.filePath("x y.vtt")},
      {spaced, spaced},  // a plain path with blanks stays whole
      {QStringLiteral("{%1}").arg(dir_.filePath("a b.lrc")), dir_.filePath("a b.lrc")},
      {"  /plain/cues.txt  ", "/plain/cues.txt"},
  };
  // The cases share one field, and the order matters: the last one leaves /plain/cues.txt, which
  // the remote URL below must not change.
  for (const auto& drop : text_drops) {
    drop_text(entry, drop.payload);
    EXPECT_EQ(entry->text(), drop.expected) << drop.payload.toStdString();
  }

  // A URL that is no local file leaves the field as it was.
  QMimeData remote;
  remote.setUrls({QUrl("https://example.org/cues.srt")});
  // The helper also asserts that the drag and drop are accepted, so a remote URL is taken as a
  // drop and then has no effect.
  drop(entry, &remote);
  EXPECT_EQ(entry->text(), "/plain/cues.txt");
  EXPECT_TRUE(window_.source_items().isEmpty()) << "the source list is not touched";
}

TEST(MainWindowWithoutDnd, TakesNoDropsAndStillShowsTheHint) {
  ScriptedPrompts prompts;
  const DndFacts facts{.ok = false, .flavor = std::nullopt, .active = false, .err = std::nullopt};
  MainWindow window(prompts, false, dnd_status_text(facts, "tkdnd"));
  // Asked of the viewport, as that is the part of a list widget that receives drops.
  EXPECT_FALSE(window.findChild<QListWidget*>("src_list")->viewport()->acceptDrops());
  EXPECT_FALSE(window.findChild<QLineEdit*>("out_entry")->acceptDrops());
  EXPECT_EQ(window.findChild<QLabel*>("dnd_label")->text(), "拖拽不可用：未安装 tkdnd");
  bool hint = false;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    // Searches all labels by the start of their text, since the hint has to be present even when
    // dropping is off.
    hint = hint || label->text().startsWith("提示：可将文件或文件夹直接拖到下方列表中");
  }
  EXPECT_TRUE(hint);
}

TEST_F(MainWindowTest, ACloseRequestGoesToTheHandler) {
  int calls = 0;
  window_.set_close_handler([&] { ++calls; });
  window_.close();
  // Read right after close(), so the handler must run within that call, and just once.
  EXPECT_EQ(calls, 1);
}

// Walks the facts in turn: not ok names the given toolkit, "first", as not installed; active shows
// the flavour; otherwise the error follows the colon. An empty error reads like a missing one,
// without a dangling colon.
TEST(DndStatusText, FollowsTheStartUpFacts) {
  const struct {
    DndFacts facts;
    const char* text;
  } cases[] = {
      {{.ok = true, .flavor = "Qt", .active = true, .err = std::nullopt}, "拖拽可用（Qt）"},
      {{.ok = true, .flavor = "tkdnd", .active = false, .err = "no display"},
       "拖拽不可用：no display"},
      {{.ok = true, .flavor = "tkdnd", .active = false, .err = ""}, "拖拽不可用"},
      {{.ok = true, .flavor = "tkdnd", .active = false, .err = std::nullopt}, "拖拽不可用"},
      {{.ok = false, .flavor = std::nullopt, .active = false, .err = std::nullopt},
       "拖拽不可用：未安装 first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dnd_status_text(c.facts, "first"), QString::fromUtf8(c.text));
  }
  // The facts Qt itself reports must lead to the available text, the one the fixture passes to its
  // window.
  EXPECT_EQ(dnd_status_text(qt_dnd_facts(), "Qt"), "拖拽可用（Qt）");
}

// The texts run from 1 to the core count and the start is the smaller of that count and 4: 16
// cores offer 16 texts and start on "4", 2 start on "2". A count of 0 still offers "1".
TEST(ThreadChoicesTest, OfferOneToNStartingAtMostOnFour) {
  const struct {
    int cores;
    qsizetype count;
    QString initial;
  } cases[] = {{1, 1, "1"}, {2, 2, "2"}, {4, 4, "4"}, {16, 16, "4"}, {0, 1, "1"}};
  for (const auto& c : cases) {
    const ThreadChoices choices = thread_choices(c.cores);
    EXPECT_EQ(choices.texts.size(), c.count) << c.cores;
    EXPECT_EQ(choices.texts.first(), "1");
    EXPECT_EQ(choices.texts.last(), QString::number(c.count));
    // initial_index is a position, not a thread count: the text "4" sits at index 3.
    EXPECT_EQ(choices.texts.at(choices.initial_index), c.initial) << c.cores;
  }
}

}  // namespace
}  // namespace mediasplit
