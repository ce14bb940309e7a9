// The "subtitle_items" method driven through the real window: its controls,
// the batch engine and the real ffmpeg/ffprobe on generated media.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "engine/batch_engine.h"
#include "ui/main_window.h"
#include "ui/scripted_prompts.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::ScriptedPrompts;
using ::testing::UnorderedElementsAre;

// Runs whole subtitle splits from button click to files on disk. The fixture connects the window's
// start signal to a BatchEngine, which reports back to the same window; run() adds media, starts,
// waits for the final title and returns the log as lines. Tests lay out media and cue files in a
// temporary folder first, then check log lines and the names of the pieces. This helper joins such
// lines under a leading newline, so that a failed match prints them as a readable block.
std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

class SubtitleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // What the program wires between its window and its engine.
    QObject::connect(&window_, &MainWindow::start_requested, &window_,
                     [this] { engine_.start_processing(window_.run_request()); });
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.deferred_ui_setup();
    // No file manager may open during tests.
    child<QCheckBox>("open_folder_var")->setChecked(false);
    // Selects the subtitle method for the tests, so they only have to supply media and cues.
    child<QRadioButton>("rb_split_sub")->click();
  }

  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QString write(const QString& relative, const QByteArray& content) const {
    return testing::write_file(dir_.filePath(relative), content);
  }

  // Puts a copy of the shared test sound under the wanted name. QFile::copy() neither creates
  // folders nor overwrites, so the folder is made first and a name can be used once per test.
  QString medium(const QString& relative) const {
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(testing::test_media(QStringLiteral("sine_5s.mp3")), path));
    return path;
  }

  // Adds the media with the file picker, starts, and waits for the run's end.
  QStringList run(const QStringList& media) {
    prompts_.next_files.append(media);
    child<QPushButton>("add_files_btn")->click();
    // Catches a medium that the list did not take before a long run starts without it.
    EXPECT_EQ(window_.source_items().size(), media.size());
    child<QPushButton>("start_btn")->click();
    // qWaitFor() keeps the event loop turning, so the window can go on updating while the engine
    // works. The wait gives up after two minutes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // A run with a failed medium ends on "处理完成（失败 N 个）".
          return window_.windowTitle().startsWith(QStringLiteral("媒体分割工具 - 处理完成"));
        },
        120000))
        << window_.windowTitle().toStdString();
    // The controls are back to idle, with the cue-file field usable again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child("start_btn")->isEnabled(); }, 10000));
    EXPECT_TRUE(child("segment_file_entry")->isEnabled());
    // Split into lines, so that the tests match whole log lines and not fragments.
    return child<QPlainTextEdit>("log_text")->toPlainText().split('\n');
  }

  // Pieces are looked for in split_output beside the medium, so media in separate folders can be
  // checked apart.
  QStringList pieces(const QString& folder) const {
    return QDir(dir_.filePath(folder + QStringLiteral("/split_output")))
        .entryList(QDir::Files, QDir::Name);
  }

  // Declared before the window that is constructed with it, and so destroyed after it.
  ScriptedPrompts prompts_;
  MainWindow window_{prompts_, false, QString()};
  BatchEngine engine_{window_};  // destroyed before the window it reports to
  QTemporaryDir dir_;
};

TEST_F(SubtitleWindowTest, SidecarSrtNamesThePiecesAndAMediumWithoutCuesFails) {
  const QString talk = medium("m/talk.mp3");
  // Shares folder and base name with talk.mp3, which is how it is found without any file being
  // chosen.
  write("m/talk.srt",
        "1\n00:00:00,500 --> 00:00:01,500\n第一句\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\nsecond: line\n\n");
  const QString lonely = medium("m/lonely.mp3");

  const QStringList log = run({talk, lonely});

  const QString reason = QStringLiteral(
      "未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，或将同名文件放到媒体文件旁边");
  EXPECT_THAT(log, ::testing::Contains(QStringLiteral("[字幕预估失败] lonely.mp3: ") + reason))
      << dump(log);
  // talk.mp3 accounts for 2 of the 3, so lonely.mp3 still adds 1 although its estimate failed.
  EXPECT_THAT(log, ::testing::Contains(QStringLiteral("预估总片段数: 3"))) << dump(log);
  EXPECT_THAT(log, ::testing::Contains(
                       QStringLiteral("[字幕分割-直接时间轴] talk.mp3 使用: talk.srt，共 2 段")))
      << dump(log);
  EXPECT_THAT(log, ::testing::Contains(QStringLiteral("处理失败 [lonely.mp3]: ") + reason))
      << dump(log);
  // The colon of the second cue becomes an underscore in the file name, while the blank stays.
  EXPECT_THAT(pieces("m"), UnorderedElementsAre("第一句.mp3", "second_ line.mp3"))
      << dump(pieces("m"));
}

TEST_F(SubtitleWindowTest, FileChosenWithTheBrowseButtonServesEveryMedium) {
  const QString chosen =
      write("cues/选定 字幕.lrc", "[ar:someone]\n[00:00.50]one\n[00:02.00]two\n");
  const QString a = medium("a/a.mp3");
  const QString b = medium("b/b.mp3");
  // A rival for b.mp3 with a single cue: if it were used, folder b would hold one piece named
  // after it instead of one.mp3 and two.mp3.
  write("b/b.srt", "1\n00:00:01,000 --> 00:00:02,000\nown sidecar\n\n");

  // The answer has to be queued before the click, or the picker would count as cancelled.
  prompts_.next_file.append(chosen);
  child<QPushButton>("segment_file_btn")->click();
  ASSERT_EQ(child<QLineEdit>("segment_file_entry")->text(), chosen);

  const QStringList log = run({a, b});

  for (const QString& name : QStringList{"a.mp3", "b.mp3"}) {
    // The [ar:someone] line is a tag without a time, so the file yields 2 pieces and not 3.
    EXPECT_THAT(
        log, ::testing::Contains("[字幕分割-直接时间轴] " + name + " 使用: 选定 字幕.lrc，共 2 段"))
        << dump(log);
  }
  EXPECT_THAT(pieces("a"), UnorderedElementsAre("one.mp3", "two.mp3")) << dump(pieces("a"));
  EXPECT_THAT(pieces("b"), UnorderedElementsAre("one.mp3", "two.mp3")) << dump(pieces("b"));
}

}  // namespace
}  // namespace mediasplit
