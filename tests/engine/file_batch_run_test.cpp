// Runs of many small files whose pieces share ffmpeg children, against the
// one-child-per-piece path: same names, lines, outcomes and bytes.

#include <map>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>

#include "engine/batch_engine.h"
#include "engine/batch_engine_p.h"
#include "engine/cut_groups.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

QString one_second_mp3() {
  return test_media(QStringLiteral("sine_1s.mp3"),
                    {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame"});
}

// Every file under `folder`, hidden temporaries included, with its MD5.
std::map<QString, QByteArray> files_with_hashes(const QString& folder) {
  std::map<QString, QByteArray> found;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    found[QDir(folder).relativeFilePath(path)] =
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
  }
  return found;
}

bool starts_with_any(const QString& line, const QStringList& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const QString& prefix) { return line.startsWith(prefix); });
}

// What one run showed and left.
struct RunRecord {
  QStringList log;
  QStringList sorted_log;
  std::map<QString, QStringList> pieces_by_source;  // target names in report order, by source
  std::map<QString, FileReport::Outcome> outcomes;
  std::vector<double> sorted_progress;
  std::map<QString, QByteArray> written;
  RunSummary summary;
};

class FileBatchRunTest : public EngineFixture {
 protected:
  // Shared children belong to the ffmpeg cutter; the worker cuts file after
  // file in one process.
  void SetUp() override {
    EngineFixture::SetUp();
    front_end_.change_settings([](SplitSettings& s) { s.cutter = Cutter::Ffmpeg; });
  }

  QString small_file(const QString& relative, const QString& media = one_second_mp3()) {
    const QString path = dir_.filePath(QStringLiteral("in/") + relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(media, path)) << path.toStdString();
    return path;
  }

  // One whole run of `files`, then its output is removed.
  RunRecord run_all(const QStringList& files, bool per_piece,
                    const std::function<void(SplitSettings&)>& change = {},
                    const QString& threads = QStringLiteral("2")) {
    SplitSettings settings = front_end_.current_settings();
    settings.output_dir = output_root();
    settings.per_piece = per_piece;
    if (change) {
      change(settings);
    }
    TestFrontEnd front_end;
    front_end.set_settings(settings);
    RunRecord record;
    {
      BatchEngine engine(front_end);
      engine.start_processing(front_end.request(files, threads));
      EXPECT_TRUE(front_end.wait_for_run_end());
    }
    for (const QString& line : front_end.log_lines()) {
      if (!line.startsWith(QStringLiteral("--barrier"))) {
        record.log << line;
      }
    }
    record.sorted_log = record.log;
    record.sorted_log.sort();
    for (const PieceReport& piece : front_end.piece_reports()) {
      record.pieces_by_source[QDir(dir_.path()).relativeFilePath(piece.file_path)]
          << QFileInfo(piece.target).fileName();
    }
    for (const FileReport& report : front_end.file_reports()) {
      record.outcomes[QDir(dir_.path()).relativeFilePath(report.file_path)] = report.outcome;
    }
    const QList<double> progress = front_end.progress_values();
    record.sorted_progress.assign(progress.begin(), progress.end());
    std::sort(record.sorted_progress.begin(), record.sorted_progress.end());
    const QString written_in = QDir(output_root()).filePath(QStringLiteral("split_output"));
    record.written = files_with_hashes(written_in);
    record.summary = front_end.run_summaries().front();
    QDir(written_in).removeRecursively();
    return record;
  }

  // Where run_all writes: the output folder of the fixture unless set.
  QString output_root() const { return output_root_.isEmpty() ? out_dir() : output_root_; }

  QString output_root_;
};

struct BatchCase {
  const char* name;
  SplitMethod method;
  const char* number;  // parts or seconds
  QStringList files;   // under "in/"; the same name twice gives "__copy" names
};

class FileBatchPlanTest : public FileBatchRunTest,
                          public ::testing::WithParamInterface<BatchCase> {};

TEST_P(FileBatchPlanTest, SharedChildrenGiveThePerPieceResults) {
  const BatchCase& c = GetParam();
  QStringList files;
  for (const QString& name : c.files) {
    files << small_file(name);
  }
  const auto change = [&](SplitSettings& s) {
    s.split_method = c.method;
    s.parts_text = QString::fromLatin1(c.number);
    s.seconds_text = QString::fromLatin1(c.number);
  };
  FakeTools tools;  // the real tools, counted
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", real_tool());
  const RunRecord single = run_all(files, true, change);
  const int single_children = tools.call_count("ffmpeg");
  const RunRecord batched = run_all(files, false, change);
  const int batched_children = tools.call_count("ffmpeg") - single_children;

  ASSERT_FALSE(single.written.empty());
  EXPECT_EQ(batched.sorted_log, single.sorted_log);
  EXPECT_EQ(batched.pieces_by_source, single.pieces_by_source);
  EXPECT_EQ(batched.outcomes, single.outcomes);
  EXPECT_EQ(batched.sorted_progress, single.sorted_progress);
  EXPECT_EQ(batched.written, single.written);  // names and bytes
  EXPECT_EQ(batched.summary.processed, static_cast<int>(files.size()));
  EXPECT_TRUE(batched.summary.completed);
  // Each worker cut its files' pieces in one child.
  EXPECT_LE(batched_children, 2);
  EXPECT_GT(single_children, static_cast<int>(files.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Plans, FileBatchPlanTest,
    ::testing::Values(
        BatchCase{"EqualParts",
                  SplitMethod::EqualParts,
                  "2",
                  {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}},
        // Three pieces each, the last one shorter.
        BatchCase{
            "FixedSeconds", SplitMethod::FixedSeconds, "0.4", {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}},
        // Same-named sources write into one folder: "__copy" names.
        BatchCase{
            "CopyNames", SplitMethod::EqualParts, "3", {"a.mp3", "x/a.mp3", "y/a.mp3", "b.mp3"}}),
    [](const ::testing::TestParamInfo<BatchCase>& param) { return param.param.name; });

// A file that ffmpeg cannot read (a stand-in that fails on it) fails the
// shared child; its neighbours are then cut one at a time and succeed, and it
// fails with the message of the per-piece path.
TEST_F(FileBatchRunTest, OneBadFileFailsAloneWithItsUsualMessage) {
  const QStringList files = {small_file("a.mp3"), small_file("bad.mp3"), small_file("c.mp3")};
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  FakeCall fails_on_bad = real_tool();
  fails_on_bad.runs(
      "case \"$*\" in *bad.mp3*) echo 'bad.mp3: Invalid data found when processing input' >&2; "
      "exit 1;; esac");
  tools.set_default("ffmpeg", fails_on_bad);
  // One worker, so that one batch takes all three.
  const RunRecord single = run_all(files, true, {}, QStringLiteral("1"));
  const int single_children = tools.call_count("ffmpeg");
  const RunRecord batched = run_all(files, false, {}, QStringLiteral("1"));

  EXPECT_EQ(batched.log, single.log);  // one worker: in file order
  EXPECT_EQ(batched.outcomes, single.outcomes);
  EXPECT_EQ(batched.outcomes.at("in/a.mp3"), FileReport::Outcome::Processed);
  EXPECT_EQ(batched.outcomes.at("in/bad.mp3"), FileReport::Outcome::Failed);
  EXPECT_EQ(batched.outcomes.at("in/c.mp3"), FileReport::Outcome::Processed);
  // Every piece of the bad file fails, each after the three strategies.
  EXPECT_TRUE(
      batched.sorted_log.filter(QStringLiteral("处理失败 [bad.mp3]: 2 个片段切割失败")).size() == 1)
      << batched.sorted_log.join('\n').toStdString();
  // The neighbours' pieces and no temporaries. Cut on their own after the
  // failed child, their touching pieces come from one read of each file, so
  // the bytes are not those of single cuts.
  const auto names_of = [](const std::map<QString, QByteArray>& written) {
    QStringList names;
    for (const auto& entry : written) {
      names << entry.first;
    }
    return names;
  };
  EXPECT_EQ(names_of(batched.written), names_of(single.written));
  // The shared child held all three sources.
  const QStringList shared = tools.calls("ffmpeg").at(single_children);
  EXPECT_EQ(shared.filter(QStringLiteral("/in/")).size(), 6);
}

// Long paths fill the command line before the pieces run out: the batch is
// cut in two children, each within the limit, with the same results.
TEST_F(FileBatchRunTest, LongPathsSplitABatchAtTheCommandLineLimit) {
  QString deep;
  for (const char letter : {'d', 'e', 'f'}) {
    deep += QString(200, QLatin1Char(letter)) + QStringLiteral("/");
  }
  output_root_ = dir_.filePath(QStringLiteral("out/") + deep);
  QStringList files;
  for (int i = 0; i < 16; ++i) {
    files << small_file(deep + QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
  }
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", real_tool());
  const RunRecord single = run_all(files, true, {}, QStringLiteral("1"));
  const int single_children = tools.call_count("ffmpeg");
  const RunRecord batched = run_all(files, false, {}, QStringLiteral("1"));

  EXPECT_EQ(batched.log, single.log);
  EXPECT_EQ(batched.written, single.written);
  EXPECT_EQ(batched.summary.processed, 16);
  const QList<QStringList> calls = tools.calls("ffmpeg").mid(single_children);
  ASSERT_EQ(calls.size(), 2);
  for (const QStringList& call : calls) {
    EXPECT_LE(command_line_chars(QStringList{tools.path("ffmpeg")} + call), kMaxCommandLineChars);
  }
}

// A small video whose second piece is re-encoded goes through its own cut;
// its plan line still comes at its turn, between its neighbours' lines.
TEST_F(FileBatchRunTest, AFileWithReencodedPiecesKeepsItsCutAndItsPlaceInTheLog) {
  const QStringList files = {small_file("a.mp3"), small_file("v.mp4", test_media("av_3s.mp4")),
                             small_file("b.mp3"), small_file("c.mp3")};
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", real_tool());
  const RunRecord single = run_all(files, true, {}, QStringLiteral("1"));
  const int single_children = tools.call_count("ffmpeg");
  const RunRecord batched = run_all(files, false, {}, QStringLiteral("1"));

  ASSERT_TRUE(single.log.contains(QStringLiteral("[精确切割] v.mp4: 1 个片段重新编码")));
  EXPECT_EQ(batched.log, single.log);
  EXPECT_EQ(batched.pieces_by_source, single.pieces_by_source);
  EXPECT_EQ(batched.outcomes, single.outcomes);
  EXPECT_EQ(batched.summary.processed, 4);
  // The three MP3s in one child; the video's copied and re-encoded piece alone each.
  EXPECT_EQ(tools.call_count("ffmpeg") - single_children, 3);
  const QStringList shared = tools.calls("ffmpeg").at(single_children);
  EXPECT_EQ(shared.filter(QStringLiteral("/in/")).size(), 6);
  EXPECT_TRUE(shared.filter(QStringLiteral("v.mp4")).isEmpty());
}

// 40 files of two pieces: a worker's batch takes 32 of them (64 pieces)
// into one child. A stop while it runs lets it finish; a close ends it and
// removes its pieces. Either way no other file starts.
TEST_F(FileBatchRunTest, StopOrCloseDuringASharedChildLeavesOnlyWholePiecesAndStartsNoFile) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    QStringList files;
    for (int i = 0; i < 40; ++i) {
      files << small_file(QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    }
    FakeTools tools;
    tools.set_default("ffprobe", real_tool());
    tools.set_default("ffmpeg", held_real_tool());
    front_end_.change_settings([](SplitSettings& s) { s.per_piece = false; });
    TestFrontEnd front_end;
    front_end.set_settings(front_end_.current_settings());
    {
      BatchEngine engine(front_end);
      engine.start_processing(front_end.request(files, QStringLiteral("1")));
      ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
      auto run = BatchEngineInspector::current_run(engine);
      if (close) {
        engine.end_children_for_exit();
      } else {
        engine.stop_processing();
        ASSERT_TRUE(front_end.wait_for_log(QStringLiteral("用户主动停止处理")));
      }
      tools.release("ffmpeg");
      ASSERT_TRUE(front_end.wait_for_run_end());
      EXPECT_EQ(tools.call_count("ffmpeg"), 1);
    }
    const std::map<QString, QByteArray> written = files_with_hashes(split_output());
    const std::vector<FileReport> reports = front_end.file_reports();
    ASSERT_EQ(reports.size(), 32U);
    for (const FileReport& report : reports) {
      EXPECT_EQ(report.outcome,
                close ? FileReport::Outcome::Stopped : FileReport::Outcome::Processed);
    }
    if (close) {
      EXPECT_TRUE(written.empty());
    } else {
      ASSERT_EQ(written.size(), 64U);
      int index = 0;
      for (const auto& [name, hash] : written) {
        EXPECT_TRUE(name.contains(QStringLiteral("_part"))) << name.toStdString();
        // Whole pieces: a sample is probed, as each probe costs a child.
        if (index++ % 8 == 0) {
          EXPECT_NEAR(decoded_seconds_for_test(QDir(split_output()).filePath(name)), 0.5, 0.05);
        }
      }
    }
    const QStringList lines = front_end.log_lines();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
      return starts_with_any(line, {QStringLiteral("成功处理: f32"), QStringLiteral("已停止: f32"),
                                    QStringLiteral("处理失败")});
    }));
    QDir(split_output()).removeRecursively();
  }
}

}  // namespace
}  // namespace mediasplit::testing
