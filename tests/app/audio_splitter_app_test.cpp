// Drives the real window and engine offscreen: runs, stops, closing mid-run and fitting the screen.
#include "app/audio_splitter_app.h"

#include <optional>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "engine/batch_engine.h"
#include "ui/main_window.h"
#include "ui/scripted_prompts.h"
#include "app/window_look.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;
using testing::test_media;

constexpr int kRunTimeoutMs = 120000;

class AudioSplitterAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    // No file manager pops up from a test run.
    child<QCheckBox>("open_folder_var")->setChecked(false);
    child<QLineEdit>("out_entry")->setText(dir_.filePath("out"));
  }

  MainWindow& window() { return app_.root(); }
  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window().findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString log_text() { return child<QPlainTextEdit>("log_text")->toPlainText(); }

  // Copies of generated media under names of this test, added with the picker.
  void add_media(const QString& source, const QStringList& names) {
    QStringList picked;
    for (const QString& name : names) {
      const QString copy = dir_.filePath("in/" + name);
      QDir().mkpath(dir_.filePath("in"));
      ASSERT_TRUE(QFile::copy(source, copy));
      picked.append(copy);
    }
    prompts_.next_files.append(picked);
    child<QPushButton>("add_files_btn")->click();
    ASSERT_EQ(window().source_items().size(), names.size());
  }

  void expect_idle_equal_parts() {
    QTRY_VERIFY_WITH_TIMEOUT(child("start_btn")->isEnabled(), kRunTimeoutMs);
    QTRY_VERIFY(!child("stop_btn")->isEnabled());
    QTRY_VERIFY(child("parts_entry")->isEnabled());
    EXPECT_TRUE(child("thread_combo")->isEnabled());
    EXPECT_TRUE(child("rb_split_fixed")->isEnabled());
    EXPECT_FALSE(child("seconds_entry")->isEnabled());
  }

  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  int exits_ = 0;
  AudioSplitterApp app_{qt_dnd_facts(), &prompts_, [this] { ++exits_; }};
};

TEST_F(AudioSplitterAppTest, DeferredSetupShowsTheIdleStateForTheMethod) {
  // Creation states first: the deferred setup runs 60 ms after construction,
  // so a window that has not yet run its event loop still has them.
  {
    QElapsedTimer since_construction;
    since_construction.start();
    AudioSplitterApp fresh(qt_dnd_facts(), &prompts_, [] {});
    EXPECT_TRUE(fresh.root().findChild<QWidget*>("seconds_entry")->isEnabled());
    QTRY_VERIFY(!fresh.root().findChild<QWidget*>("seconds_entry")->isEnabled());
    EXPECT_GE(since_construction.elapsed(), 60);
  }
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  expect_idle_equal_parts();
  EXPECT_EQ(child<QLabel>("dnd_label")->text(), "拖拽可用（Qt）");
}

TEST_F(AudioSplitterAppTest, StartWithAnEmptyListShowsTheErrorAndStaysIdle) {
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QPushButton>("start_btn")->click();
  QTRY_COMPARE(prompts_.errors.size(), 1);  // shown on the window thread, as its own step
  EXPECT_EQ(prompts_.errors.first().first, "错误");
  EXPECT_EQ(prompts_.errors.first().second, "请先添加或拖入媒体文件/文件夹");
  QTRY_VERIFY(log_text().contains("FFMPEG: "));
  EXPECT_EQ(window().windowTitle(), "Mirevan·Talvessa");
  expect_idle_equal_parts();
}

TEST_F(AudioSplitterAppTest, AWholeRunFromTheStartButtonReportsInTheWindow) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3", "b 二.mp3"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QPushButton>("start_btn")->click();
  // The running state comes as its own step; the run may finish quickly, so
  // only its end is waited for.
  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 处理完成"),
                            kRunTimeoutMs);
  QTRY_COMPARE(child<QProgressBar>("progress")->value(), 100);
  expect_idle_equal_parts();
  QTRY_VERIFY(log_text().contains("成功处理: b 二.mp3\n"));
  const QString log = log_text();
  EXPECT_TRUE(log.contains("预估总片段数: 4\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("将处理 2 个文件；示例: a.mp3, b 二.mp3\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("成功处理: a.mp3\n")) << log.toStdString();
  const QDir out(dir_.filePath("out/split_output"));
  EXPECT_EQ(out.entryList(QDir::Files).size(), 4) << out.entryList().join(", ").toStdString();
}

TEST_F(AudioSplitterAppTest, TheReviewsRunCutsItsFileByTheSavedPlanThroughTheEngine) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3", "b.mp3"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  const QString cues = dir_.filePath("in/a.edited.srt");
  QFile srt(cues);
  ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
  srt.write(
      "1\n00:00:00,500 --> 00:00:01,750\na_part1\n\n2\n00:00:01,750 --> 00:00:04,000\na_part2\n\n");
  srt.close();
  window().start_plan_run(dir_.filePath("in/a.mp3"), cues);
  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 处理完成"),
                            kRunTimeoutMs);
  expect_idle_equal_parts();
  const QString log = log_text();
  EXPECT_TRUE(log.contains("成功处理: a.mp3\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("b.mp3")) << log.toStdString();
  const QDir out(dir_.filePath("out/split_output"));
  EXPECT_EQ(out.entryList(QDir::Files, QDir::Name), QStringList({"a_part1.mp3", "a_part2.mp3"}));
}

TEST_F(AudioSplitterAppTest, StopDuringARunReturnsToIdleWithoutCompletion) {
  // A video with a keyframe every second, cut where few pieces start on
  // one: its pieces take many children, copies and re-encodes (one read
  // of a sound file, or of copies that all start on keyframes, would cut
  // it whole before the stop lands).
  add_media(test_media("av_40s.mp4"), {"long1.mp4", "long2.mp4", "long3.mp4"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QRadioButton>("rb_split_fixed")->click();
  child<QLineEdit>("seconds_entry")->setText("1.02");
  child<QComboBox>("thread_combo")->setCurrentIndex(0);  // one worker: the others stay queued

  child<QPushButton>("start_btn")->click();
  QTRY_VERIFY(child("stop_btn")->isEnabled());
  EXPECT_FALSE(child("start_btn")->isEnabled());
  EXPECT_FALSE(child("seconds_entry")->isEnabled());
  EXPECT_FALSE(child("rb_split_equal")->isEnabled());
  EXPECT_FALSE(child("thread_combo")->isEnabled());
  EXPECT_TRUE(child("out_entry")->isEnabled());
  EXPECT_TRUE(child("add_files_btn")->isEnabled());
  EXPECT_TRUE(child("include_subfolders")->isEnabled());

  // Stop once the first pieces are being cut.
  QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progress")->value() > 0, kRunTimeoutMs);
  child<QPushButton>("stop_btn")->click();
  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 已停止"),
                            kRunTimeoutMs);
  QTRY_VERIFY(log_text().contains("用户主动停止处理\n"));
  QTRY_VERIFY_WITH_TIMEOUT(child("start_btn")->isEnabled(), kRunTimeoutMs);
  EXPECT_FALSE(child("stop_btn")->isEnabled());
  EXPECT_TRUE(child("seconds_entry")->isEnabled());
  EXPECT_TRUE(child("only_first_chk")->isEnabled());
  // The worker in the middle of long1 finishes its piece and leaves the file
  // (reported as stopped, with the pieces it got to);
  // the queued files are never started and the run never completes.
  QTRY_VERIFY_WITH_TIMEOUT(log_text().contains("已停止: long1.mp4（已完成 "), kRunTimeoutMs);
  EXPECT_FALSE(log_text().contains("成功处理: long1.mp4")) << log_text().toStdString();
  EXPECT_FALSE(log_text().contains("long2.mp4\n")) << log_text().toStdString();
  EXPECT_NE(window().windowTitle(), "媒体分割工具 - 处理完成");
  EXPECT_LT(child<QProgressBar>("progress")->value(), 100);
}

TEST_F(AudioSplitterAppTest, RemovingFilesDuringARunLeavesThatRunAlone) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3", "b.mp3", "c.mp3"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QComboBox>("thread_combo")->setCurrentIndex(0);
  child<QPushButton>("start_btn")->click();
  // The run has copied the list; emptying it now is for the next run.
  child<QListWidget>("src_list")->selectAll();
  child<QListWidget>("src_list")->findChild<QAction*>("remove_action")->trigger();
  EXPECT_TRUE(window().source_items().isEmpty());
  EXPECT_EQ(child<QLabel>("count_var")->text(), "已选择 0 个文件");

  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 处理完成"),
                            kRunTimeoutMs);
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    QTRY_VERIFY(log_text().contains(QStringLiteral("成功处理: %1\n").arg(name)));
  }
  EXPECT_EQ(QDir(dir_.filePath("out/split_output")).entryList(QDir::Files).size(), 6);
}

TEST_F(AudioSplitterAppTest, ASecondRunStartsItsProgressAtZero) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  auto* bar = child<QProgressBar>("progress");
  child<QPushButton>("start_btn")->click();
  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 处理完成"),
                            kRunTimeoutMs);
  QTRY_COMPARE(bar->value(), 100);
  QTRY_VERIFY(child("start_btn")->isEnabled());

  QList<int> shown;
  QObject::connect(bar, &QProgressBar::valueChanged, bar,
                   [&shown](int value) { shown.append(value); });
  child<QLineEdit>("out_entry")->setText(dir_.filePath("out2"));
  child<QPushButton>("start_btn")->click();
  QTRY_VERIFY_WITH_TIMEOUT(log_text().count("成功处理: a.mp3\n") == 2, kRunTimeoutMs);
  QTRY_COMPARE(bar->value(), 100);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), 0) << "the run began at the last run's 100 %";
}

TEST_F(AudioSplitterAppTest, AFailingFileShowsInItsRowInARedBarAndInTheSummary) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3"});
  const QString bad = dir_.filePath("in/bad.mp3");
  {
    QFile text(bad);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a sound at all\n");
  }
  prompts_.next_files.append({bad});
  child<QPushButton>("add_files_btn")->click();
  const QStringList files = window().source_items();
  ASSERT_EQ(files.size(), 2);
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QPushButton>("start_btn")->click();
  QTRY_COMPARE_WITH_TIMEOUT(prompts_.summaries.size(), 1, kRunTimeoutMs);
  expect_idle_equal_parts();

  ASSERT_TRUE(window().file_state(files[0]));
  EXPECT_EQ(state_text(*window().file_state(files[0])), "成功");
  const std::optional<FileState> failed = window().file_state(files[1]);
  ASSERT_TRUE(failed);
  EXPECT_EQ(state_text(*failed), "失败");
  const QString plain = "无法读取媒体信息（文件可能损坏或不是音视频文件）: ";
  EXPECT_TRUE(failed->reason.startsWith(plain)) << failed->reason.toStdString();
  EXPECT_GT(failed->reason.size(), plain.size() + QString("ffprobe 返回非零").size())
      << "ffprobe's own line follows: " << failed->reason.toStdString();
  auto* list = child<QListWidget>("src_list");
  EXPECT_EQ(list->item(1)->data(MainWindow::kStateRole).toString(), "失败");
  EXPECT_EQ(list->item(1)->toolTip(), failed->reason);
  EXPECT_TRUE(log_text().contains(failed->reason)) << "the log keeps every line";
  EXPECT_TRUE(child<QProgressBar>("progress")->property("run_failed").toBool());
  EXPECT_EQ(prompts_.summaries.first().second, "失败 1 个文件：\nbad.mp3: " + failed->reason);
}

TEST_F(AudioSplitterAppTest, AFileAddedDuringARunIsLeftToTheNextRun) {
  add_media(test_media("sine_5s.mp3"), {"a.mp3"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QPushButton>("start_btn")->click();
  ASSERT_FALSE(child("start_btn")->isEnabled()) << "the run has begun";
  const QString later = dir_.filePath("in/b.mp3");
  ASSERT_TRUE(QFile::copy(test_media("sine_5s.mp3"), later));
  prompts_.next_files.append({later});
  child<QPushButton>("add_files_btn")->click();
  const QString b = window().source_items().last();
  EXPECT_EQ(state_text(*window().file_state(b)), "下次运行");
  QTRY_VERIFY(log_text().contains("[提示] 运行中添加的 1 个文件将在下次运行时处理\n"));
  QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString("媒体分割工具 - 处理完成"),
                            kRunTimeoutMs);
  QTRY_VERIFY(child("start_btn")->isEnabled());
  EXPECT_FALSE(log_text().contains("b.mp3\n")) << log_text().toStdString();
  EXPECT_EQ(state_text(*window().file_state(b)), "下次运行");
  EXPECT_EQ(QDir(dir_.filePath("out/split_output")).entryList(QDir::Files).size(), 2);

  child<QLineEdit>("out_entry")->setText(dir_.filePath("out2"));
  child<QPushButton>("start_btn")->click();
  QTRY_VERIFY_WITH_TIMEOUT(log_text().contains("成功处理: b.mp3\n"), kRunTimeoutMs);
  QTRY_COMPARE(state_text(*window().file_state(b)), QString("成功"));
  // The two files are cut side by side: a's pieces may still be coming.
  QTRY_COMPARE_WITH_TIMEOUT(QDir(dir_.filePath("out2/split_output")).entryList(QDir::Files).size(),
                            4, kRunTimeoutMs);
}

TEST_F(AudioSplitterAppTest, ALongRunShowsTimeLeftAndClosingItAsksFirst) {
  add_media(test_media("av_40s.mp4"), {"long1.mp4", "long2.mp4"});
  QTRY_VERIFY(!child("seconds_entry")->isEnabled());
  child<QRadioButton>("rb_split_fixed")->click();
  child<QLineEdit>("seconds_entry")->setText("1.02");
  child<QComboBox>("thread_combo")->setCurrentIndex(0);
  child<QPushButton>("start_btn")->click();
  auto* left = child<QLabel>("time_left_var");
  QTRY_VERIFY_WITH_TIMEOUT(left->text().startsWith("剩余约 "), kRunTimeoutMs);
  EXPECT_TRUE(window().windowTitle().contains(" - 剩余约 "))
      << window().windowTitle().toStdString();
  EXPECT_EQ(state_text(*window().file_state(window().source_items()[1])), "等待");
  EXPECT_TRUE(state_text(*window().file_state(window().source_items()[0])).startsWith("处理中 "));

  window().close();  // "取消"
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(prompts_.questions.size(), 1);
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(child("stop_btn")->isEnabled()) << "the run goes on";

  child<QPushButton>("stop_btn")->click();
  QTRY_VERIFY_WITH_TIMEOUT(child("start_btn")->isEnabled(), kRunTimeoutMs);
  QTRY_VERIFY(left->text().isEmpty());
  EXPECT_FALSE(window().windowTitle().contains("剩余约"));
  QTRY_COMPARE(state_text(*window().file_state(window().source_items()[1])), QString("已停止"));
}

// The suite's screen is 1366x768 (see main.cpp): the window opens at the
// size the screen offers, and everything in it can be reached, with the
// usual desktop fonts (DejaVu Sans, Noto Sans CJK) in either language.
struct ScreenLook {
  const char* font;
  InterfaceLanguage language;
};

void PrintTo(const ScreenLook& look, std::ostream* out) {
  *out << look.font << ", " << interface_language_code(look.language).toStdString();
}

class SmallScreenTest : public ::testing::TestWithParam<ScreenLook> {
 protected:
  void SetUp() override {
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  }
  MainWindow& window() { return app_.root(); }
  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window().findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Every control lies inside the window, no smaller than it needs to be.
  void expect_every_control_inside() {
    const QRect inside = window().rect();
    for (QWidget* control : window().findChildren<QWidget*>()) {
      if (control->objectName().isEmpty() || !control->isVisible() ||
          qobject_cast<QScrollBar*>(control)) {
        continue;
      }
      const QRect place(control->mapTo(&window(), QPoint(0, 0)), control->size());
      const std::string name = control->objectName().toStdString();
      EXPECT_TRUE(inside.contains(place)) << name;
      // An explicit minimum height takes the place of the widget's own hint.
      const int least = control->minimumHeight() > 0 ? control->minimumHeight()
                                                     : control->minimumSizeHint().height();
      EXPECT_GE(place.height(), least) << name;
    }
  }
  // The height of every part of the window but the log.
  QList<int> fixed_heights() {
    QList<int> heights;
    for (QWidget* part : window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (part != child<QPlainTextEdit>("log_text")->parentWidget()) {
        heights.append(part->height());
      }
    }
    return heights;
  }
  double log_lines_shown() {
    auto* log = child<QPlainTextEdit>("log_text");
    const double text_height = log->viewport()->height() - 2 * log->document()->documentMargin();
    return text_height / log->fontMetrics().lineSpacing();
  }

  // Before the window: its controls take the font and the texts.
  testing::WindowLook look_{QString::fromLatin1(GetParam().font), GetParam().language};
  ScriptedPrompts prompts_;
  AudioSplitterApp app_{qt_dnd_facts(), &prompts_, [] {}};
};

TEST_P(SmallScreenTest, TheWindowFitsAndTheLogKeepsThreeLines) {
  const QRect available = window().screen()->availableGeometry();
  ASSERT_EQ(window().screen()->size(), QSize(1366, 768));
  // A margin under 680 px, so that a font a little larger still fits.
  EXPECT_LE(window().minimumSizeHint().height(), 680 - 12);
  // And a screen 1024 px wide holds it, whichever language is longer.
  EXPECT_LE(window().minimumSizeHint().width(), 1024 - 124);
  QTRY_VERIFY(available.contains(window().frameGeometry()));
  QTRY_VERIFY(window().height() > 680);
  expect_every_control_inside();

  window().showNormal();
  window().resize(MainWindow::kInitialSize.width(), 680);
  QTRY_COMPARE(window().height(), 680);
  expect_every_control_inside();
  EXPECT_GE(log_lines_shown(), 3.0);
  const QList<int> at_smallest = fixed_heights();

  // The log is the only part that grows: at the initial size it gains lines.
  window().resize(MainWindow::kInitialSize);
  QTRY_COMPARE(window().size(), MainWindow::kInitialSize);
  EXPECT_GE(log_lines_shown(), 4.0);
  EXPECT_EQ(fixed_heights(), at_smallest);
}

INSTANTIATE_TEST_SUITE_P(
    UsualFonts, SmallScreenTest,
    ::testing::Values(ScreenLook{"DejaVu Sans", InterfaceLanguage::Chinese},
                      ScreenLook{"Noto Sans CJK SC", InterfaceLanguage::Chinese},
                      ScreenLook{"DejaVu Sans", InterfaceLanguage::English},
                      ScreenLook{"Noto Sans CJK SC", InterfaceLanguage::English}),
    [](const ::testing::TestParamInfo<ScreenLook>& look) {
      QString name = QString::fromLatin1(look.param.font).remove(QLatin1Char(' '));
      name += look.param.language == InterfaceLanguage::English ? "_English" : "_Chinese";
      return name.toStdString();
    });

TEST(SmallScreenSettings, ASizeRememberedFromALargerScreenIsFittedToThisOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("settings.ini");
  {
    ScriptedPrompts prompts;
    MainWindow large(prompts, false, QString());
    large.setGeometry(QRect(QPoint(40, 60), MainWindow::kInitialSize));
    QSettings store(file, QSettings::IniFormat);
    large.use_settings_store(&store);
    large.save_settings();
  }
  ScriptedPrompts prompts;
  AudioSplitterApp app(
      qt_dnd_facts(), &prompts, [] {}, std::make_unique<QSettings>(file, QSettings::IniFormat));
  app.root().show();
  const QRect available = app.root().screen()->availableGeometry();
  QTRY_VERIFY(available.contains(app.root().frameGeometry()));
}

TEST_F(AudioSplitterAppTest, ClosingEndsTheProcessThroughTheExitHook) {
  window().close();
  EXPECT_EQ(exits_, 1);
}

// The real close path ends the process: run in a child process of its own.
TEST(AudioSplitterAppExit, ClosingDuringARunEndsWithStatusZeroAndNoTruncatedPiece) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it finds the parent's
  // folder in the environment it inherits.
  constexpr const char* kOutVariable = "MEDIASPLIT_EXIT_TEST_OUT";
  std::optional<QTemporaryDir> dir;
  if (!qEnvironmentVariableIsSet(kOutVariable)) {
    dir.emplace();
    ASSERT_TRUE(dir->isValid());
    qputenv(kOutVariable, dir->filePath("out").toUtf8());
  }
  const QString out = qEnvironmentVariable(kOutVariable);
  const QString source = test_media("sine_40s.mp3");
  EXPECT_EXIT(
      {
        ScriptedPrompts prompts;
        prompts.next_confirm = {true};                   // "停止并关闭"
        AudioSplitterApp app(qt_dnd_facts(), &prompts);  // the program's own exit
        MainWindow& window = app.root();
        window.show();
        window.findChild<QCheckBox*>("open_folder_var")->setChecked(false);
        window.findChild<QLineEdit*>("out_entry")->setText(out);
        prompts.next_files = {{source}};
        window.findChild<QPushButton*>("add_files_btn")->click();
        window.findChild<QRadioButton*>("rb_split_fixed")->click();
        window.findChild<QLineEdit*>("seconds_entry")->setText("1");
        window.findChild<QPushButton*>("start_btn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QProgressBar*>("progress")->value() > 0,
                                 kRunTimeoutMs);
        window.close();
        std::_Exit(3);  // not reached when closing ends the process
      },
      ::testing::ExitedWithCode(0), "");
  qunsetenv(kOutVariable);
  // Every piece left behind is whole: one second, none cut short by the exit.
  const QDir pieces(out + "/split_output");
  const QStringList names = pieces.entryList(QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    EXPECT_NEAR(testing::decoded_seconds_for_test(pieces.filePath(name)), 1.0, 0.1)
        << name.toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
