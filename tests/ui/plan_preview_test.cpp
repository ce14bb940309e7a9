// The plan preview driven through the real window, with the real
// ffmpeg/ffprobe on generated media (a stand-in only to hold an analysis).

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "engine/one_file_split.h"
#include "ui/main_window.h"
#include "ui/plan_edits.h"
#include "ui/plan_preview_dialog.h"
#include "ui/plan_preview_rows.h"
#include "ui/scripted_prompts.h"
#include "ui/waveform_decoding.h"
#include "ui/waveform_view.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using testing::ScopedEnv;
using testing::ScriptedPrompts;

// Opens the plan preview from the main window's own buttons and holds what it shows against
// plan_single_file, run directly on the same file. PlanPreviewTest supplies the steps the window
// tests share: add() puts copied media in the list, open_preview() clicks the button, finished()
// waits for the plan and the waveform, and close() waits until the dialog is deleted.
// PlanReviewTest builds on it with a plan of two equal pieces to edit, undo and save. Tests
// outside the fixtures check the peak decoding and the texts of numbers and scores. This limit
// bounds the wait in finished().
constexpr int kPlanTimeoutMs = 60000;

// Four 1 s tone bursts separated by 1.5 s of silence: speech with pauses.
QString bursts_10s() {
  // mod(t, 2.5) < 1 lets the tone through at 0–1, 2.5–3.5, 5–6 and 7.5–8.5 s, so the file also
  // ends in silence. The commas are escaped because ffmpeg would otherwise read them as separators
  // between filters.
  return testing::test_media(
      "bursts_4x1s_10s.wav",
      {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac",
       "1"});
}

// The window with its output folder set, and the system's temporary folder
// pointed at a folder of the test's own, so that a leftover is seen.
class PlanPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(temp_dir()));
    // Set here and not in a member initialiser, because the folder has to exist before anything
    // looks for a temporary place in it.
    tmpdir_.emplace("TMPDIR", temp_dir());
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.findChild<QLineEdit*>("out_entry")->setText(dir_.filePath("out"));
  }

  // Nothing a preview does may stay on disk.
  void TearDown() override {
    // Runs while window_ is still alive, so a test that left its dialog open is checked with that
    // dialog still there. Hidden entries count below too, since a temporary file may start with a
    // dot.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out"))) << "the preview created a folder";
    EXPECT_EQ(QDir(temp_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "a temporary file was left";
  }

  QString temp_dir() const { return dir_.filePath("tmp"); }

  template <typename T = QWidget>
  T* child(const char* name) {
    // Searches the whole tree below the window by object name, so renaming a widget in the window
    // breaks the tests here, with the missing name in the failure text.
    T* found = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QString write(const QString& relative, const QByteArray& content) const {
    return testing::write_file(dir_.filePath(relative), content);
  }

  // Copies of generated media in the folder "in", added with the picker.
  QStringList add(const QString& media, const QStringList& names) {
    QStringList picked;
    for (const QString& name : names) {
      const QString path = dir_.filePath("in/" + name);
      QDir().mkpath(dir_.filePath("in"));
      // QFile::copy refuses to overwrite, so a test has to give a new name for each file it adds.
      EXPECT_TRUE(QFile::copy(media, path));
      picked.append(path);
    }
    // One entry answers one opening of the picker, and it has to be queued before the click, which
    // has already used it when it returns. The result is the window's whole list, not just the
    // files added by this call.
    prompts_.next_files.append(picked);
    child<QPushButton>("add_files_btn")->click();
    return window_.source_items();
  }

  // Clicks "预览分割…" and returns the dialog it opened.
  QPointer<PlanPreviewDialog> open_preview() {
    child<QPushButton>("preview_btn")->click();
    // Looked up straight after the click, without running the event loop: the dialog has to exist
    // and be visible by then, even though its plan is still being made. The QPointer returned
    // turns null once the dialog is deleted.
    PlanPreviewDialog* dialog = window_.findChild<PlanPreviewDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
      EXPECT_TRUE(dialog->isVisible());
    }
    return dialog;
  }

  bool finished(const QPointer<PlanPreviewDialog>& dialog) {
    // The plan and the waveform are waited for separately, as either may be the last to end. A
    // dialog that vanishes ends the wait at once, and the closing test of the pointer then makes
    // the result false, just as a timeout does.
    return QTest::qWaitFor([&] { return !dialog || (!dialog->busy() && !dialog->waveform_busy()); },
                           kPlanTimeoutMs) &&
           dialog;
  }

  static QString status(PlanPreviewDialog* dialog) {
    return dialog->findChild<QLabel*>("preview_status")->text();
  }

  void close(QPointer<PlanPreviewDialog> dialog) {
    // The pointer is a copy, but it follows the same dialog and turns null with it. Waiting for
    // the deletion, not just for the dialog to hide, lets the next open_preview() find the new
    // dialog and no old one.
    dialog->findChild<QPushButton*>("preview_close")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
  }

  // The order of these members matters: window_ is built from prompts_, and members are destroyed
  // in reverse, so the window goes first and the folder it worked in goes last.
  QTemporaryDir dir_;
  std::optional<ScopedEnv> tmpdir_;
  ScriptedPrompts prompts_;
  MainWindow window_{prompts_, true, QString()};
};

// One way of splitting and the inputs it needs. Fields left out keep their defaults: no cue file,
// no texts typed, the box for copying short files unticked and the plain 5 s tone as the medium.
struct MethodCase {
  const char* name;
  const char* radio;
  std::vector<std::pair<const char*, const char*>> entries = {};  // entry name → text
  bool only_first = false;
  const char* cue_suffix = nullptr;  // a cue file beside the medium
  QByteArray cue = {};
  bool speech = false;  // the medium with pauses instead of the plain tone
};

class PreviewOfEachMethod : public PlanPreviewTest,
                            public ::testing::WithParamInterface<MethodCase> {};

TEST_P(PreviewOfEachMethod, TableShowsThePlanOfTheFile) {
  const MethodCase& c = GetParam();
  const QString media = c.speech ? bursts_10s() : testing::test_media("sine_5s.mp3");
  const QString file = add(media, {c.speech ? "talk.wav" : "talk.mp3"}).first();
  if (c.cue_suffix) {
    // The medium is named "talk" in every case, so this name makes the cue file its neighbour with
    // the same base name, which is how the plan finds it without a file being picked.
    write(QStringLiteral("in/talk") + QLatin1String(c.cue_suffix), c.cue);
  }
  child<QRadioButton>(c.radio)->click();
  for (const auto& [entry, text] : c.entries) {
    child<QLineEdit>(entry)->setText(QString::fromUtf8(text));
  }
  child<QCheckBox>("only_first_chk")->setChecked(c.only_first);

  const QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(finished(dialog));
  // A second, independent planning with the settings the window holds now. For the random method
  // the rows below can match only if planning the same file with the same settings draws the same
  // lengths again.
  const FilePlan expected = plan_single_file(window_.current_settings(), file, std::nullopt);
  ASSERT_FALSE(expected.pieces.empty());

  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  QStringList headers;
  for (int col = 0; col < table->columnCount(); ++col) {
    headers.append(table->horizontalHeaderItem(col)->text());
  }
  EXPECT_EQ(headers, QStringList({"序号", "开始", "结束", "时长", "标签", "输出文件", "对齐评分"}));
  // Stops the test on a mismatch, because the loop uses the row number as an index into both the
  // table and the planned pieces.
  ASSERT_EQ(table->rowCount(), static_cast<int>(expected.pieces.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const PlannedPiece& piece = expected.pieces[static_cast<size_t>(row)];
    const auto cell = [&](int col) { return table->item(row, col)->text(); };
    EXPECT_EQ(cell(0), QString::number(row + 1));
    // The plan's own times, to the millisecond.
    EXPECT_EQ(cell(1), clock_text(piece.start)) << row;
    EXPECT_EQ(cell(2), clock_text(piece.end)) << row;
    // The difference of two rounded times is not itself round: 1.3 - 1.1 gives slightly less than
    // 0.2. Rounding to six decimals first brings it back to 0.2 before it becomes text.
    EXPECT_EQ(cell(3), clock_text(std::round((piece.end - piece.start) * 1e6) / 1e6)) << row;
    EXPECT_EQ(cell(4), piece.only_first_copy ? QString("不足固定秒数→原样复制")
                                             : piece.label.value_or(QString()));
    EXPECT_EQ(cell(5), piece.target);
    // Only the lines of a .txt have a score.
    EXPECT_EQ(piece.score.has_value(), c.cue_suffix && QLatin1String(c.cue_suffix) == ".txt");
    EXPECT_EQ(cell(6), align_score_text(piece.score)) << row;
  }
  EXPECT_TRUE(status(dialog).contains(expected.output_dir)) << status(dialog).toStdString();
  EXPECT_FALSE(dialog->findChild<QProgressBar*>("preview_busy")->isVisible());
  // A region per planned piece, over the waveform of the whole file.
  auto* waveform = dialog->findChild<WaveformView*>("preview_waveform");
  ASSERT_NE(waveform, nullptr);
  EXPECT_EQ(waveform->plan(), plan_segments_of(expected));
  EXPECT_EQ(dialog->pieces(), plan_segments_of(expected));
  // The tolerance is a tenth of a second's worth of peaks, because the decoded length of an MP3
  // need not equal its probed duration exactly.
  EXPECT_NEAR(static_cast<double>(waveform->peaks().size()),
              expected.duration * kWaveformPeaksPerSecond, kWaveformPeaksPerSecond * 0.1);
  // The table's row selects the region and the region its row.
  table->selectRow(table->rowCount() - 1);
  EXPECT_EQ(waveform->selected(), std::optional<std::size_t>(table->rowCount() - 1));
  const Segment first = dialog->pieces().front();
  // A quarter of the way into the first piece, for example 0.5 s in a piece from 0 to 2 s. That is
  // clear of both edges, where a press would take hold of the edge instead. The last row was
  // selected before, so with several pieces the click has to move the selection.
  QTest::mouseClick(waveform, Qt::LeftButton, {},
                    QPoint(static_cast<int>(waveform->x_of((first.start * 3 + first.end) / 4)),
                           waveform->height() / 2));
  EXPECT_EQ(table->currentRow(), 0);
  EXPECT_EQ(waveform->selected(), std::optional<std::size_t>(0));
  close(dialog);
}

// The 0.8 s minimum lies well below the 1.5 s pauses of the speech medium, so they count as
// silence. Ten fixed seconds exceed the 5 s tone, which leads to the single copied piece. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, PreviewOfEachMethod,
    ::testing::Values(
        MethodCase{.name = "equal", .radio = "rb_split_equal", .entries = {{"parts_entry", "3"}}},
        MethodCase{.name = "fixed", .radio = "rb_split_fixed", .entries = {{"seconds_entry", "2"}}},
        MethodCase{.name = "fixed_only_first_copy",
                   .radio = "rb_split_fixed",
                   .entries = {{"seconds_entry", "10"}},
                   .only_first = true},
        MethodCase{.name = "random",
                   .radio = "rb_split_random",
                   .entries = {{"min_seconds_entry", "1"}, {"max_seconds_entry", "2.5"}}},
        MethodCase{.name = "subtitle_srt",
                   .radio = "rb_split_sub",
                   .cue_suffix = ".srt",
                   .cue = "1\n00:00:00,500 --> 00:00:01,250\n第一句\n\n"
                          "2\n00:00:02,000 --> 00:00:03,000\nsecond\n\n"},
        MethodCase{.name = "silence",
                   .radio = "rb_split_silence",
                   .entries = {{"min_silence_entry", "0.8"}},
                   .speech = true},
        MethodCase{.name = "subtitle_txt",
                   .radio = "rb_split_sub",
                   .cue_suffix = ".txt",
                   .cue = "第一句\nsecond line\nthird\nfourth and last\n",
                   .speech = true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two halves of a 5 s tone, edited in the review and saved as an SRT.
class PlanReviewTest : public PlanPreviewTest {
 protected:
  QPointer<PlanPreviewDialog> open_halves() {
    file_ = add(testing::test_media("sine_5s.mp3"), {"talk.mp3"}).first();
    child<QRadioButton>("rb_split_equal")->click();
    child<QLineEdit>("parts_entry")->setText("2");
    QPointer<PlanPreviewDialog> dialog = open_preview();
    EXPECT_TRUE(finished(dialog));
    return dialog;
  }

  static std::vector<std::pair<double, double>> times(const std::vector<Segment>& pieces) {
    std::vector<std::pair<double, double>> out;
    for (const Segment& piece : pieces) {
      out.emplace_back(piece.start, piece.end);
    }
    return out;
  }

  static void undo_key(PlanPreviewDialog* dialog, bool redo = false) {
    // Key shortcuts go to the active window, and the main window may have been active until now.
    dialog->activateWindow();
    QTest::keyClick(dialog, Qt::Key_Z,
                    redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
  }

  QString file_;
};

TEST_F(PlanReviewTest, DraggingAnEdgeAndTypingATimeChangeThePlanAndUndoRestoresIt) {
  const QPointer<PlanPreviewDialog> dialog = open_halves();
  ASSERT_TRUE(dialog);
  const std::vector<Segment> planned = dialog->pieces();
  ASSERT_EQ(planned.size(), 2u);
  const double cut = planned[0].end;  // half the tone's probed length
  const double end = planned[1].end;
  auto* waveform = dialog->findChild<WaveformView*>("preview_waveform");
  const int y = waveform->height() / 2;
  const auto x_at = [&](double seconds) {
    return static_cast<int>(std::lround(waveform->x_of(seconds)));
  };

  // The shared edge dragged from the middle to about 3.5 s moves the cut.
  QTest::mousePress(waveform, Qt::LeftButton, {}, QPoint(x_at(cut), y));
  // Two moves within one press and release, so that the undo count further down also shows that a
  // drag is one step however many moves it has.
  QTest::mouseMove(waveform, QPoint(x_at(3.0), y));
  QTest::mouseMove(waveform, QPoint(x_at(3.5), y));
  QTest::mouseRelease(waveform, Qt::LeftButton, {}, QPoint(x_at(3.5), y));
  // The seconds covered by one pixel. A mouse can place an edge no finer than this, so the checks
  // on the dragged cut allow one pixel and a millisecond more.
  const double pixel = waveform->view_span() / waveform->width();
  ASSERT_EQ(dialog->pieces().size(), 2u);
  EXPECT_NEAR(dialog->pieces()[0].end, 3.5, pixel + 0.001);
  EXPECT_EQ(dialog->pieces()[1].start, dialog->pieces()[0].end);
  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  EXPECT_EQ(table->item(0, 2)->text(), clock_text(dialog->pieces()[0].end));

  // A typed start moves the cut again; a text that is no time changes nothing.
  table->item(1, 1)->setText("00:01.250");
  EXPECT_EQ(times(dialog->pieces()),
            (std::vector<std::pair<double, double>>{{0.0, 1.25}, {1.25, end}}));
  table->item(1, 2)->setText("soon");
  EXPECT_EQ(table->item(1, 2)->text(), clock_text(end));
  // One step for the drag and one for the typed start; the refused text adds none. The first undo
  // therefore returns to about 3.5 s, the second to the original plan, and the redo to 3.5 s
  // again.
  EXPECT_EQ(dialog->undo_stack()->count(), 2);

  undo_key(dialog);
  EXPECT_NEAR(dialog->pieces()[0].end, 3.5, pixel + 0.001);
  undo_key(dialog);
  EXPECT_EQ(dialog->pieces(), planned);
  EXPECT_EQ(table->item(0, 2)->text(), clock_text(cut));
  undo_key(dialog, true);
  EXPECT_NEAR(dialog->pieces()[0].end, 3.5, pixel + 0.001);
  close(dialog);
}

TEST_F(PlanReviewTest, SplitMergeAndDeleteActOnTheSelectedPiece) {
  const QPointer<PlanPreviewDialog> dialog = open_halves();
  ASSERT_TRUE(dialog);
  const double cut = dialog->pieces()[0].end;
  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  auto* waveform = dialog->findChild<WaveformView*>("preview_waveform");
  // A click at 1 s selects the first piece and marks where it splits.
  QTest::mouseClick(
      waveform, Qt::LeftButton, {},
      QPoint(static_cast<int>(std::lround(waveform->x_of(1.0))), waveform->height() / 2));
  EXPECT_EQ(table->currentRow(), 0);
  dialog->findChild<QPushButton*>("preview_split")->click();
  ASSERT_EQ(dialog->pieces().size(), 3u);
  EXPECT_NEAR(dialog->pieces()[0].end, 1.0, waveform->view_span() / waveform->width() + 0.001);
  dialog->findChild<QPushButton*>("preview_merge")->click();
  ASSERT_EQ(dialog->pieces().size(), 2u);
  // Exact, not near: the split at about 1 s leaves the old cut as the end of the second piece, and
  // merging brings that very value back.
  EXPECT_EQ(dialog->pieces()[0].end, cut);
  dialog->findChild<QPushButton*>("preview_delete")->click();
  ASSERT_EQ(dialog->pieces().size(), 1u);
  // Deleting leaves a gap: the remaining piece keeps its own start and does not grow back to 0.
  EXPECT_EQ(dialog->pieces()[0].start, cut);
  EXPECT_FALSE(dialog->findChild<QPushButton*>("preview_delete")->isEnabled())
      << "the last piece stays";
  close(dialog);
}

QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(PlanReviewTest, SavedSubtitlesReadBackAsTheSamePiecesAndNeverReplaceUnasked) {
  const QPointer<PlanPreviewDialog> dialog = open_halves();
  ASSERT_TRUE(dialog);
  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  table->item(0, 2)->setText("00:01.234");
  table->item(1, 2)->setText("00:04.5678");  // kept to the millisecond: 4.568
  const std::vector<Segment> edited = dialog->pieces();

  QString suggested;
  const QString chosen = dir_.filePath("in/mine.srt");
  // Takes the place of the file chooser. It returns another path than the one offered, so the
  // checks can tell the suggestion from the place actually written.
  dialog->pick_save_path = [&](const QString& offered) {
    suggested = offered;
    return chosen;
  };
  QStringList asked;
  bool replace = false;
  // Captures by reference, so setting replace later changes the answer without a new hook. The
  // locals it uses have to outlive the last save.
  dialog->confirm_overwrite = [&](const QString& existing) {
    asked.append(existing);
    return replace;
  };
  dialog->findChild<QPushButton*>("preview_save")->click();
  EXPECT_EQ(suggested, dir_.filePath("in/talk.edited.srt"));
  EXPECT_TRUE(asked.isEmpty());
  ASSERT_TRUE(QFileInfo::exists(chosen));

  // Read back as the cue file of the medium: the same times, and the names
  // the plan gave.
  SplitSettings settings;
  settings.split_method = SplitMethod::SubtitleItems;
  settings.segment_file = chosen;
  settings.output_dir = dir_.filePath("out");
  const FilePlan again = plan_single_file(settings, file_, std::nullopt);
  ASSERT_EQ(again.pieces.size(), edited.size());
  for (std::size_t i = 0; i < edited.size(); ++i) {
    // Compared exactly, which works because the edited times are already whole milliseconds, the
    // finest step an SRT can hold: 1.234 is written as 00:00:01,234 and reads back as the same
    // double.
    EXPECT_EQ(again.pieces[i].start, edited[i].start) << i;
    EXPECT_EQ(again.pieces[i].end, edited[i].end) << i;
    EXPECT_EQ(QFileInfo(again.pieces[i].target).fileName(),
              QStringLiteral("talk_part%1.mp3").arg(i + 1));
  }
  EXPECT_EQ(again.pieces[1].end, 4.568);

  // And so does the command line's --plan, to the millisecond.
  QProcess cli;
  cli.start(QStringLiteral(MEDIASPLIT_CLI_BINARY),
            {"--plan", "-m", "subtitle_items", "--cue-file", chosen, file_});
  ASSERT_TRUE(cli.waitForFinished(60000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  const QList<QByteArray> lines = cli.readAllStandardOutput().trimmed().split('\n');
  // The plan is taken from the last line of the output, so other lines may come before it but none
  // after it.
  const QJsonArray segments = QJsonDocument::fromJson(lines.last()).object()["segments"].toArray();
  ASSERT_EQ(segments.size(), static_cast<qsizetype>(edited.size()));
  for (qsizetype i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i]["start"].toDouble(), edited[static_cast<std::size_t>(i)].start) << i;
    EXPECT_EQ(segments[i]["end"].toDouble(), edited[static_cast<std::size_t>(i)].end) << i;
  }

  // Over an existing file only when the user agrees.
  const QByteArray before = read_all(chosen);
  // The edit makes the next save differ from the file on disk, so a write without consent would
  // show in the comparison below.
  table->item(0, 2)->setText("00:01.000");
  dialog->findChild<QPushButton*>("preview_save")->click();
  EXPECT_EQ(asked, QStringList{chosen});
  EXPECT_EQ(read_all(chosen), before);
  replace = true;
  dialog->findChild<QPushButton*>("preview_save")->click();
  EXPECT_NE(read_all(chosen), before);
  close(dialog);
}

TEST(WaveformDecoding, PeaksFollowTheSoundOfTheWholeFile) {
  // Four 1 s tones with silence between: loud peaks inside, quiet between.
  const std::vector<Peak> peaks = decode_waveform_peaks(bursts_10s(), {});
  ASSERT_NEAR(static_cast<double>(peaks.size()), 10.0 * kWaveformPeaksPerSecond, 2.0);
  const auto at = [&](double seconds) {
    // Turns a time into an index. The times used fall in the first burst (0.5 s), in the pause
    // after it (1.8 s) and in the second burst (3.0 s), so peaks that drift in time would miss
    // them.
    return peaks[static_cast<std::size_t>(seconds * kWaveformPeaksPerSecond)];
  };
  EXPECT_NEAR(at(0.5).high, 0.6, 0.05);
  EXPECT_NEAR(at(0.5).low, -0.6, 0.05);
  EXPECT_LT(at(1.8).high, 0.01);
  EXPECT_NEAR(at(3.0).high, 0.6, 0.05);
}

TEST_F(PlanPreviewTest, ShowsTheSelectedFileOrTheFirstAndItsErrorLine) {
  // Under the subtitle method, a medium without a cue file cannot be planned.
  const QStringList files = add(testing::test_media("sine_5s.mp3"), {"first.mp3", "lonely.mp3"});
  write("in/first.srt", "1\n00:00:00,000 --> 00:00:01,000\none\n\n");
  child<QRadioButton>("rb_split_sub")->click();
  // With nothing selected, the preview takes the first file of the list.
  EXPECT_EQ(window_.preview_file(), files[0]);

  child<QListWidget>("src_list")->item(1)->setSelected(true);
  QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(finished(dialog));
  EXPECT_EQ(status(dialog),
            "处理失败 [lonely.mp3]: 未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，"
            "或将同名文件放到媒体文件旁边");
  EXPECT_EQ(dialog->findChild<QTableWidget*>("preview_table")->rowCount(), 0);
  close(dialog);

  child<QListWidget>("src_list")->clearSelection();
  dialog = open_preview();
  ASSERT_TRUE(finished(dialog));
  EXPECT_EQ(dialog->findChild<QTableWidget*>("preview_table")->rowCount(), 1);
  EXPECT_TRUE(dialog->windowTitle().endsWith("first.mp3"));
  close(dialog);
  // A file that cannot be planned is reported in the dialog's status line, not through a message
  // box.
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

TEST_F(PlanPreviewTest, AnEmptyListShowsTheStartChecksMessage) {
  child<QPushButton>("preview_btn")->click();
  // Uses findChild directly, because child() would count the expected null as a failure.
  EXPECT_EQ(window_.findChild<PlanPreviewDialog*>(), nullptr);
  ASSERT_EQ(prompts_.errors.size(), 1);
  EXPECT_EQ(prompts_.errors.first().second, "请先添加或拖入媒体文件/文件夹");
}

TEST_F(PlanPreviewTest, CancellingASpeechAnalysisEndsItAndLeavesNoTemporaryFile) {
  FakeTools tools;  // the real ffprobe; an ffmpeg conversion that never ends
  tools.set_default("ffprobe", FakeCall().runs_real());
  tools.script("ffmpeg", {FakeCall().holds()});
  add(bursts_10s(), {"talk.wav"});
  // A .txt has lines but no times, so planning has to analyse the sound, and that is what calls
  // ffmpeg.
  write("in/talk.txt", "one\ntwo\n");
  child<QRadioButton>("rb_split_sub")->click();

  QPointer<PlanPreviewDialog> dialog = open_preview();
  // Waits until the ffmpeg call is really being held, so the checks that follow see the dialog in
  // the middle of its analysis and not before it.
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  EXPECT_TRUE(dialog->busy());
  EXPECT_TRUE(dialog->findChild<QProgressBar*>("preview_busy")->isVisible());
  EXPECT_EQ(dialog->findChild<QPushButton*>("preview_close")->text(), "取消");
  EXPECT_TRUE(QDir(temp_dir()).entryList(QDir::Files).isEmpty()) << "the analysis streams its WAV";
  // The window answers while the analysis runs.
  child<QLineEdit>("out_entry")->setText(dir_.filePath("out"));

  close(dialog);  // ends the held child; TearDown finds nothing left
  // The held call stays the only one: cancelling starts no further ffmpeg.
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
}

TEST(PlanPreviewNumbers, AsThePlansJsonWritesThem) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {10, "10"}, {2.5, "2.5"}, {0.333333, "0.333333"}, {3723.25, "3723.25"}};
  for (const auto& c : cases) {
    EXPECT_EQ(plan_number_text(c.value), c.text);
  }
  FilePlan plan;
  // Chosen because 1.3 - 1.1 is not exactly 0.2 in binary. The missing label and the missing score
  // both become empty cells.
  plan.pieces.push_back(
      {.start = 1.1, .end = 1.3, .label = std::nullopt, .target = "/o/a_part1.mp3"});
  const std::vector<QStringList> rows = plan_preview_rows(plan);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            QStringList({"1", "00:01.100", "00:01.300", "00:00.200", "", "/o/a_part1.mp3", ""}))
      << "the length rounded as plan times are";
}

// The score column: two decimals, and the doubtful lines (under the log
// line's threshold) marked.
TEST(PlanPreviewScores, DoubtfulLinesAreMarked) {
  // The threshold itself is not doubtful: a score equal to kDoubtfulAlignScore prints as a plain
  // 0.50, while 0.494 is below it and gets the mark. No score gives an empty text, unlike a score
  // of 0, which is shown and marked.
  const struct {
    std::optional<LineScore> score;
    const char* text;
  } cases[] = {{std::nullopt, ""},
               {LineScore{1.0, 8.0}, "1.00"},
               {LineScore{kDoubtfulAlignScore, 8.0}, "0.50"},
               {LineScore{0.494, 30.0}, "0.49（可能未对齐）"},
               {LineScore{0.0, 60.0}, "0.00（可能未对齐）"}};
  for (const auto& c : cases) {
    EXPECT_EQ(align_score_text(c.score), QString::fromUtf8(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace mediasplit
