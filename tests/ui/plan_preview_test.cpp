// The plan preview driven through the real window, with the real
// ffmpeg/ffprobe on generated media (a stand-in only to hold an analysis).

#include "engine/one_file_split.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "ui/main_window.h"
#include "ui/plan_preview_dialog.h"
#include "ui/plan_preview_rows.h"
#include "ui/scripted_prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using testing::ScopedEnv;
using testing::ScriptedPrompts;

constexpr int kPlanTimeoutMs = 60000;

// Four 1 s tone bursts separated by 1.5 s of silence: speech with pauses.
QString bursts_10s() {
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
    tmpdir_.emplace("TMPDIR", temp_dir());
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.findChild<QLineEdit*>("out_entry")->setText(dir_.filePath("out"));
  }

  // Nothing a preview does may stay on disk.
  void TearDown() override {
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out"))) << "the preview created a folder";
    EXPECT_EQ(QDir(temp_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "a temporary file was left";
  }

  QString temp_dir() const { return dir_.filePath("tmp"); }

  template <typename T = QWidget>
  T* child(const char* name) {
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
      EXPECT_TRUE(QFile::copy(media, path));
      picked.append(path);
    }
    prompts_.next_files.append(picked);
    child<QPushButton>("add_files_btn")->click();
    return window_.source_items();
  }

  // Clicks "预览分割…" and returns the dialog it opened.
  QPointer<PlanPreviewDialog> open_preview() {
    child<QPushButton>("preview_btn")->click();
    PlanPreviewDialog* dialog = window_.findChild<PlanPreviewDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
      EXPECT_TRUE(dialog->isVisible());
    }
    return dialog;
  }

  bool finished(const QPointer<PlanPreviewDialog>& dialog) {
    return QTest::qWaitFor([&] { return !dialog || !dialog->busy(); }, kPlanTimeoutMs) && dialog;
  }

  static QString status(PlanPreviewDialog* dialog) {
    return dialog->findChild<QLabel*>("preview_status")->text();
  }

  void close(QPointer<PlanPreviewDialog> dialog) {
    dialog->findChild<QPushButton*>("preview_close")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
  }

  QTemporaryDir dir_;
  std::optional<ScopedEnv> tmpdir_;
  ScriptedPrompts prompts_;
  MainWindow window_{prompts_, true, QString()};
};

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
    write(QStringLiteral("in/talk") + QLatin1String(c.cue_suffix), c.cue);
  }
  child<QRadioButton>(c.radio)->click();
  for (const auto& [entry, text] : c.entries) {
    child<QLineEdit>(entry)->setText(QString::fromUtf8(text));
  }
  child<QCheckBox>("only_first_chk")->setChecked(c.only_first);

  const QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(finished(dialog));
  const FilePlan expected = plan_single_file(window_.current_settings(), file, std::nullopt);
  ASSERT_FALSE(expected.pieces.empty());

  auto* table = dialog->findChild<QTableWidget*>("preview_table");
  QStringList headers;
  for (int col = 0; col < table->columnCount(); ++col) {
    headers.append(table->horizontalHeaderItem(col)->text());
  }
  EXPECT_EQ(headers, QStringList({"序号", "开始", "结束", "时长", "标签", "输出文件"}));
  ASSERT_EQ(table->rowCount(), static_cast<int>(expected.pieces.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const PlannedPiece& piece = expected.pieces[static_cast<size_t>(row)];
    const auto cell = [&](int col) { return table->item(row, col)->text(); };
    EXPECT_EQ(cell(0), QString::number(row + 1));
    // The plan's own numbers: read back, they are the same doubles.
    EXPECT_EQ(cell(1).toDouble(), piece.start) << row;
    EXPECT_EQ(cell(2).toDouble(), piece.end) << row;
    EXPECT_NEAR(cell(3).toDouble(), piece.end - piece.start, 1e-6) << row;
    EXPECT_EQ(cell(1), plan_number_text(piece.start));
    EXPECT_EQ(cell(4), piece.only_first_copy ? QString("不足固定秒数→原样复制")
                                             : piece.label.value_or(QString()));
    EXPECT_EQ(cell(5), piece.target);
  }
  EXPECT_TRUE(status(dialog).contains(expected.output_dir)) << status(dialog).toStdString();
  EXPECT_FALSE(dialog->findChild<QProgressBar*>("preview_busy")->isVisible());
  close(dialog);
}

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
        MethodCase{.name = "subtitle_txt",
                   .radio = "rb_split_sub",
                   .cue_suffix = ".txt",
                   .cue = "第一句\nsecond line\nthird\nfourth and last\n",
                   .speech = true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PlanPreviewTest, ShowsTheSelectedFileOrTheFirstAndItsErrorLine) {
  // Under the subtitle method, a medium without a cue file cannot be planned.
  const QStringList files = add(testing::test_media("sine_5s.mp3"), {"first.mp3", "lonely.mp3"});
  write("in/first.srt", "1\n00:00:00,000 --> 00:00:01,000\none\n\n");
  child<QRadioButton>("rb_split_sub")->click();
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
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

TEST_F(PlanPreviewTest, AnEmptyListShowsTheStartChecksMessage) {
  child<QPushButton>("preview_btn")->click();
  EXPECT_EQ(window_.findChild<PlanPreviewDialog*>(), nullptr);
  ASSERT_EQ(prompts_.errors.size(), 1);
  EXPECT_EQ(prompts_.errors.first().second, "请先添加或拖入媒体文件/文件夹");
}

TEST_F(PlanPreviewTest, CancellingASpeechAnalysisEndsItAndLeavesNoTemporaryFile) {
  FakeTools tools;  // the real ffprobe; an ffmpeg conversion that never ends
  tools.set_default("ffprobe", FakeCall().runs_real());
  tools.script("ffmpeg", {FakeCall().holds()});
  add(bursts_10s(), {"talk.wav"});
  write("in/talk.txt", "one\ntwo\n");
  child<QRadioButton>("rb_split_sub")->click();

  QPointer<PlanPreviewDialog> dialog = open_preview();
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  EXPECT_TRUE(dialog->busy());
  EXPECT_TRUE(dialog->findChild<QProgressBar*>("preview_busy")->isVisible());
  EXPECT_EQ(dialog->findChild<QPushButton*>("preview_close")->text(), "取消");
  EXPECT_TRUE(QDir(temp_dir()).entryList(QDir::Files).isEmpty()) << "the analysis streams its WAV";
  // The window answers while the analysis runs.
  child<QLineEdit>("out_entry")->setText(dir_.filePath("out"));

  close(dialog);  // ends the held child; TearDown finds nothing left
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
  plan.pieces.push_back(
      {.start = 1.1, .end = 1.3, .label = std::nullopt, .target = "/o/a_part1.mp3"});
  const std::vector<QStringList> rows = plan_preview_rows(plan);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], QStringList({"1", "1.1", "1.3", "0.2", "", "/o/a_part1.mp3"}))
      << "the length rounded as plan times are";
}

}  // namespace
}  // namespace mediasplit
