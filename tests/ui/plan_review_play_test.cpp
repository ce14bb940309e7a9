// The review's play button, Space and double clicks, and "按此计划分割": real
// dialogs and the real ffmpeg; sound goes into a recorder (the machine has
// no sound card), and the run goes through the real engine.

#include <cmath>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "engine/batch_engine.h"
#include "engine/one_file_split.h"
#include "ui/main_window.h"
#include "ui/plan_edits.h"
#include "ui/plan_preview_dialog.h"
#include "ui/scripted_prompts.h"
#include "ui/sound_recorder.h"
#include "ui/waveform_view.h"
#include "support/child_processes.h"
#include "support/hang_bound.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::decoded_sound;
using testing::hang_bound_ms;
using testing::mono_16k;
using testing::SoundRecorder;

// A dialog made as the window makes it, on a copy of `media` cut in two
// equal halves, with the sound going where `open_sound` says.
class ReviewPlayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  PlanPreviewDialog& open(const QString& media, SoundOutputOpener open_sound) {
    file_ = dir_.filePath("talk." + QFileInfo(media).suffix());
    EXPECT_TRUE(QFile::copy(media, file_));
    SplitSettings settings;
    settings.split_method = SplitMethod::EqualParts;
    settings.parts_text = "2";
    dialog_ = std::make_unique<PlanPreviewDialog>(settings, file_, std::move(open_sound));
    dialog_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog_->busy() && !dialog_->waveform_busy(); },
                                hang_bound_ms(60000)));
    EXPECT_EQ(dialog_->pieces().size(), 2u);
    return *dialog_;
  }

  PlanPreviewDialog& open_recorded(const QString& media, qint64 budget = -1) {
    recorder_->budget = budget;
    return open(media, testing::recording_opener(recorder_, mono_16k()));
  }

  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = dialog_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  void press_space() { QTest::keyClick(dialog_.get(), Qt::Key_Space); }

  bool wait_until_quiet() {
    return QTest::qWaitFor([&] { return !dialog_->playing(); }, hang_bound_ms(30000));
  }

  void select_row(int row) { child<QTableWidget>("preview_table")->selectRow(row); }

  QTemporaryDir dir_;
  QString file_;
  std::shared_ptr<SoundRecorder> recorder_ = std::make_shared<SoundRecorder>();
  std::unique_ptr<PlanPreviewDialog> dialog_;
};

TEST_F(ReviewPlayTest, WithoutASoundDeviceThePlayButtonIsDisabledAndSaysWhy) {
  // The devices as this machine reports them, and none at all.
  for (const bool this_machine : {true, false}) {
    SCOPED_TRACE(this_machine ? "this machine's devices" : "no device");
    const QList<QAudioDevice> devices = this_machine ? sound_devices() : QList<QAudioDevice>();
    if (!devices.isEmpty()) {
      continue;  // a machine with a sound card: nothing to show here
    }
    PlanPreviewDialog& dialog = open(testing::rising_tone(), sound_output_opener(devices));
    select_row(1);
    auto* play = child<QPushButton>("preview_play");
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->toolTip(), "没有可用的音频输出设备，无法播放");
    press_space();
    EXPECT_FALSE(dialog.playing());
    EXPECT_TRUE(testing::our_children_named("ffmpeg").isEmpty());
    dialog_.reset();
    QFile::remove(file_);
  }
}

// Space plays in the review (the waveform and the table); on a button that
// has the focus it presses that button, as everywhere else.
TEST_F(ReviewPlayTest, SpaceOnAFocusedButtonPressesItAndPlaysNothing) {
  PlanPreviewDialog& dialog = open_recorded(testing::rising_tone());
  select_row(0);
  auto* merge = child<QPushButton>("preview_merge");
  merge->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return merge->hasFocus(); }, hang_bound_ms(5000)));
  QTest::keyClick(merge, Qt::Key_Space);
  EXPECT_FALSE(dialog.playing());
  EXPECT_EQ(dialog.pieces().size(), 1u) << "the focused button was not pressed";
  // Back in the table, Space plays the selected piece.
  auto* table = child<QTableWidget>("preview_table");
  table->setFocus();
  select_row(0);
  QTest::keyClick(table, Qt::Key_Space);
  EXPECT_TRUE(dialog.playing());
  ASSERT_TRUE(wait_until_quiet());
}

TEST_F(ReviewPlayTest, SpaceAndDoubleClicksPlayTheSelectedPieceAndASecondPressStops) {
  const QString media = testing::rising_tone();
  PlanPreviewDialog& dialog = open_recorded(media);
  const std::vector<Segment> pieces = dialog.pieces();
  auto* play = child<QPushButton>("preview_play");
  EXPECT_FALSE(play->isEnabled()) << "nothing selected yet";
  EXPECT_EQ(play->toolTip(), "播放所选片段（空格键或双击），再按一次停止");

  // Space plays the selected piece from its start to its end, and stops there.
  select_row(1);
  EXPECT_TRUE(play->isEnabled());
  press_space();
  EXPECT_TRUE(dialog.playing());
  EXPECT_EQ(play->text(), "停止");
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(play->text(), "播放");
  EXPECT_EQ(recorder_->played(), decoded_sound(file_, pieces[1].start, pieces[1].end));
  auto* waveform = child<WaveformView>("preview_waveform");
  ASSERT_TRUE(waveform->play_position());
  EXPECT_NEAR(*waveform->play_position(), pieces[1].end, 0.001);

  // A double click on a row, or on a region of the waveform, plays that piece.
  auto* table = child<QTableWidget>("preview_table");
  const QRect row_zero = table->visualRect(table->model()->index(0, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_zero.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row_zero.center());
  EXPECT_TRUE(dialog.playing());
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(recorder_->played(), decoded_sound(file_, pieces[0].start, pieces[0].end));
  const int x = static_cast<int>(waveform->x_of((pieces[1].start + pieces[1].end) / 2));
  QTest::mouseDClick(waveform, Qt::LeftButton, {}, QPoint(x, waveform->height() / 2));
  EXPECT_EQ(table->currentRow(), 1);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(recorder_->played(), decoded_sound(file_, pieces[1].start, pieces[1].end));

  // Held after half a second of the first piece, a second press stops it;
  // the piece then splits where playing stopped.
  recorder_->budget = mono_16k().bytesForDuration(500'000);
  select_row(0);
  press_space();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return waveform->play_position() && *waveform->play_position() >= 0.5; },
      hang_bound_ms(30000)));
  EXPECT_TRUE(dialog.playing());
  press_space();
  EXPECT_FALSE(dialog.playing());
  EXPECT_EQ(play->text(), "播放");
  child<QPushButton>("preview_split")->click();
  ASSERT_EQ(dialog.pieces().size(), 3u);
  EXPECT_NEAR(dialog.pieces()[0].end, 0.5, 0.001);
}

TEST_F(ReviewPlayTest, ClosingTheDialogStopsPlayingAndEndsTheChild) {
  // Forty seconds of sound into an output that takes a tenth of a second:
  // ffmpeg waits with the rest.
  PlanPreviewDialog& dialog =
      open_recorded(testing::test_media("sine_40s.mp3"), mono_16k().bytesForDuration(100'000));
  select_row(0);
  press_space();
  ASSERT_TRUE(dialog.playing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !testing::our_children_named("ffmpeg").isEmpty(); },
                              hang_bound_ms(30000)));
  const qint64 child_pid = testing::our_children_named("ffmpeg").first();
  child<QPushButton>("preview_close")->click();
  EXPECT_FALSE(dialog.playing());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !testing::is_running(child_pid); }, hang_bound_ms(10000)));
}

// "按此计划分割" through the window and the engine, wired as the program wires them.
class PlanRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    engine_wiring_ =
        QObject::connect(&window_, &MainWindow::start_requested_with, &window_,
                         [this](const RunRequest& request) { engine_.start_processing(request); });
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.deferred_ui_setup();
    child<QCheckBox>("open_folder_var")->setChecked(false);  // no file manager in tests
    child<QLineEdit>("out_entry")->setText(dir_.filePath("out"));
  }

  template <typename T = QWidget>
  T* child(const char* name) {
    T* found = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QString add_media(const QString& name) {
    const QString path = dir_.filePath("in/" + name);
    QDir().mkpath(dir_.filePath("in"));
    EXPECT_TRUE(QFile::copy(testing::test_media("sine_5s.mp3"), path));
    prompts_.next_files.append(QStringList{path});
    child<QPushButton>("add_files_btn")->click();
    return path;
  }

  QPointer<PlanPreviewDialog> open_preview() {
    child<QPushButton>("preview_btn")->click();
    QPointer<PlanPreviewDialog> dialog = window_.findChild<PlanPreviewDialog*>();
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->busy() && !dialog->waveform_busy(); },
                                hang_bound_ms(60000)));
    return dialog;
  }

  bool run_finished() {
    return QTest::qWaitFor(
               [&] { return window_.windowTitle().startsWith("媒体分割工具 - 处理完成"); },
               hang_bound_ms(120000)) &&
           QTest::qWaitFor([&] { return child("start_btn")->isEnabled(); }, hang_bound_ms(10000));
  }

  QTemporaryDir dir_;
  QMetaObject::Connection engine_wiring_;
  testing::ScriptedPrompts prompts_;
  MainWindow window_{prompts_, false, QString()};
  BatchEngine engine_{window_};  // destroyed before the window it reports to
};

TEST_F(PlanRunTest, CutsThisFileAloneIntoTheEditedPieces) {
  const QString file = add_media("talk.mp3");
  const QString other = add_media("other.mp3");  // in the list, but not what the review cuts
  child<QRadioButton>("rb_split_equal")->click();
  child<QLineEdit>("parts_entry")->setText("2");
  QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(dialog);
  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  table->item(0, 2)->setText("00:01.500");  // the shared edge moves with it
  table->item(1, 2)->setText("00:04.250");
  const std::vector<Segment> edited = dialog->pieces();
  ASSERT_EQ(edited.size(), 2u);
  QString suggested;
  dialog->pick_save_path = [&](const QString& offered) {
    suggested = offered;
    return offered;
  };
  dialog->findChild<QPushButton*>("preview_run")->click();
  EXPECT_EQ(suggested, dir_.filePath("in/talk.edited.srt"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 10000));
  ASSERT_TRUE(run_finished()) << window_.windowTitle().toStdString();
  EXPECT_TRUE(prompts_.errors.isEmpty());

  // The saved file reads back as the edited pieces, and what was written is
  // those pieces (measured on the written files), of this file alone.
  SplitSettings with_cues = window_.current_settings();
  with_cues.split_method = SplitMethod::SubtitleItems;
  with_cues.segment_file = suggested;
  const FilePlan plan = plan_single_file(with_cues, file, std::nullopt);
  ASSERT_EQ(plan.pieces.size(), edited.size());
  const QDir output(plan.output_dir);
  EXPECT_EQ(output.entryList(QDir::Files, QDir::Name),
            QStringList({"talk_part1.mp3", "talk_part2.mp3"}));
  for (std::size_t i = 0; i < edited.size(); ++i) {
    EXPECT_EQ(plan.pieces[i].start, edited[i].start);
    EXPECT_EQ(plan.pieces[i].end, edited[i].end);
    const QString piece = output.filePath(QStringLiteral("talk_part%1.mp3").arg(i + 1));
    EXPECT_NEAR(testing::decoded_seconds_for_test(piece), edited[i].end - edited[i].start, 0.06)
        << i;
  }
  // The list shows the run for what it was: this file done, the other untouched.
  ASSERT_TRUE(window_.file_state(file));
  EXPECT_EQ(window_.file_state(file)->stage, FileState::Stage::Processed);
  EXPECT_FALSE(window_.file_state(other)) << "not stopped: never part of the run";
  EXPECT_EQ(window_.current_settings().split_method, SplitMethod::EqualParts)
      << "the window's own method stays";
}

TEST_F(PlanRunTest, AnExistingSubtitleFileIsReplacedOnlyWhenTheUserAgrees) {
  add_media("talk.mp3");
  const QString existing = testing::write_file(dir_.filePath("in/talk.edited.srt"),
                                               "1\n00:00:00,000 --> 00:00:01,000\nx\n\n");
  QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(dialog);
  dialog->pick_save_path = [](const QString& offered) { return offered; };
  QStringList asked;
  dialog->confirm_overwrite = [&](const QString& path) {
    asked.append(path);
    return false;
  };
  dialog->findChild<QPushButton*>("preview_run")->click();
  EXPECT_EQ(asked, QStringList{existing});
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible()) << "nothing saved, nothing cut";
  QTest::qWait(200);
  EXPECT_TRUE(child("start_btn")->isEnabled());
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out"))) << "no run started";
  QFile srt(existing);
  ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
  EXPECT_EQ(srt.readAll(), "1\n00:00:00,000 --> 00:00:01,000\nx\n\n");
  dialog->close();
}

TEST_F(PlanRunTest, IsRefusedWhileARunGoesOn) {
  const QString file = add_media("talk.mp3");
  RememberedSettings padded = window_.remembered_settings();
  padded.split.pad_ms = 200;
  window_.apply_remembered_settings(padded);
  QObject::disconnect(engine_wiring_);  // what is asked for, not a run of it
  QList<RunRequest> requested;
  QObject::connect(&window_, &MainWindow::start_requested_with, &window_,
                   [&](const RunRequest& request) { requested.append(request); });
  window_.update_ui_state(true);
  EXPECT_FALSE(window_.start_plan_run(file, dir_.filePath("in/talk.edited.srt")));
  EXPECT_TRUE(requested.isEmpty());
  ASSERT_EQ(prompts_.errors.size(), 1);
  EXPECT_EQ(prompts_.errors.first().second, "正在处理，请在当前任务结束后再按此计划分割");
  // Refused from the review, the review stays open with its edits.
  QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(dialog);
  dialog->pick_save_path = [](const QString& offered) { return offered; };
  dialog->findChild<QPushButton*>("preview_run")->click();
  EXPECT_TRUE(requested.isEmpty());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  dialog->close();
  window_.update_ui_state(false);

  EXPECT_TRUE(window_.start_plan_run(file, dir_.filePath("in/talk.edited.srt")));
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.first().sources, QStringList{file});
  EXPECT_EQ(requested.first().settings.segment_file, dir_.filePath("in/talk.edited.srt"));
  EXPECT_EQ(requested.first().settings.pad_ms, 0) << "the saved times are padded already";
}

}  // namespace
}  // namespace mediasplit
