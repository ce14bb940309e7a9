// Splits one real file per method and checks names, progress, failures, stops and overwrites.
#include "engine/one_file_split.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/fake_tools.h"
#include "source_folder_fixture.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::FakeCall;
using testing::FakeTools;
using namespace std::chrono_literals;

// A source in a temporary folder, its run and the messages it posts.
class OneFileSplitTest : public testing::SourceFolderTest {
 protected:
  // Calls within one test share context_, so they count as files of one run: their pieces add up
  // in run_, and names given to one source are taken for the next. A test that needs a later run
  // builds another RunState. A failure comes out as a UserError, not as an outcome.
  FileOutcome split(const SplitSettings& s, const QString& path, std::optional<double> duration) {
    return process_single_file(context_, s, path, duration);
  }

  // The log lines and progress values posted so far, in order.
  std::vector<ResultMessage> messages() {
    // Empties the queue, so each message is returned once and a second call gives only what was
    // posted since.
    std::vector<ResultMessage> all;
    while (auto message = queue_.take(0ms)) {
      // Piece reports are set aside in pieces_done_, so the counts the tests make cover log lines
      // and progress alone.
      if (message->kind == ResultMessage::Kind::PieceDone) {
        pieces_done_.push_back(*message->piece);
        continue;
      }
      all.push_back(*message);
    }
    return all;
  }

  // Goes through messages() and therefore drops the log lines waiting there; a test that needs
  // both must call messages() once and pick from its result.
  std::vector<double> progress_values() {
    std::vector<double> values;
    for (const auto& message : messages()) {
      if (message.kind == ResultMessage::Kind::Progress) {
        values.push_back(message.value);
      }
    }
    return values;
  }

  // Sorted by name, without hidden files. A missing folder gives an empty list as well, so tests
  // that need the folder to exist check that separately.
  QStringList outputs(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }

  // A file that can't be read gives an empty array.
  static QByteArray bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  RunState run_;
  ResultQueue queue_{100000};
  // Built from the two members above and so declared after them, as members are initialised in the
  // order of their declaration.
  SplitContext context_{run_, queue_, nullptr};
  std::vector<PieceReport> pieces_done_;
};

// The stem keeps its spelling, while ".MP3" becomes ".mp3" on numbered pieces.
TEST_F(OneFileSplitTest, EqualPartsBesideTheSourceWithLowerCaseExtension) {
  const QString talk = source("sine_10s.mp3", "talk.MP3");
  SplitSettings s = settings(SplitMethod::EqualParts);
  s.parts_text = "3";

  const FileOutcome outcome = split(s, talk, 10.0);

  const QString folder = in_dir("split_output");
  EXPECT_EQ(outcome.output_dir, folder);
  EXPECT_EQ(outcome.action, FileOutcome::Action::Processed);
  EXPECT_EQ(outputs(folder), QStringList({"talk_part1.mp3", "talk_part2.mp3", "talk_part3.mp3"}));
  for (const QString& name : outputs(folder)) {
    EXPECT_NEAR(decoded_seconds_for_test(QDir(folder).filePath(name)), 3.333, 0.1)
        << name.toStdString();
  }
  // No estimate was set, so the total comes from this file's own plan of three pieces.
  EXPECT_EQ(run_.total_tasks(), 3);
  EXPECT_EQ(run_.completed_tasks(), 3);
  const std::vector<double> progress = progress_values();
  ASSERT_EQ(progress.size(), 3U);
  EXPECT_DOUBLE_EQ(progress[2], 100.0);
}

TEST_F(OneFileSplitTest, FixedSecondsWithAndWithoutRemainderProbingWhenNoDuration) {
  const QString keep = source("sine_25s.mp3", "keep/a.mp3");
  const QString drop = source("sine_25s.mp3", "drop/a.mp3");
  SplitSettings s = settings(SplitMethod::FixedSeconds);

  // 25 s in steps of 10 leaves a rest of 5 s: kept, it becomes the third piece; dropped, two
  // pieces of 10 s remain.
  s.keep_last = true;
  split(s, keep, std::nullopt);  // no duration from the work item: probed now
  s.keep_last = false;
  split(s, drop, 25.0);

  EXPECT_EQ(outputs(in_dir("keep/split_output")),
            QStringList({"a_part1.mp3", "a_part2.mp3", "a_part3.mp3"}));
  EXPECT_NEAR(decoded_seconds_for_test(in_dir("keep/split_output/a_part3.mp3")), 5.0, 0.15);
  EXPECT_EQ(outputs(in_dir("drop/split_output")), QStringList({"a_part1.mp3", "a_part2.mp3"}));
  EXPECT_NEAR(decoded_seconds_for_test(in_dir("drop/split_output/a_part2.mp3")), 10.0, 0.15);
}

TEST_F(OneFileSplitTest, OutputFolderTextIsTrimmedAndCreatedWithParents) {
  const QString a = source("sine_5s.mp3", "a.mp3");
  SplitSettings s = settings(SplitMethod::EqualParts);
  // Blanks around the path must not end up in the folder name. Neither "out" nor "deeper" exists
  // yet, and "split_output" is added below the folder given.
  s.output_dir = "  " + in_dir("out/deeper") + "\t";

  const FileOutcome outcome = split(s, a, 5.0);

  EXPECT_EQ(outcome.output_dir, in_dir("out/deeper/split_output"));
  EXPECT_EQ(outputs(outcome.output_dir), QStringList({"a_part1.mp3", "a_part2.mp3"}));
}

TEST_F(OneFileSplitTest, RandomSecondsRaisesTheTotalAndReportsEveryFifth) {
  const QString a = source("sine_40s.mp3", "a.mp3");
  // One too few: the plan has five pieces, so the total rises to 5 and each piece counts for 20
  // percent.
  run_.set_total_tasks(4);  // the estimate of the file lister
  SplitSettings s = settings(SplitMethod::RandomSeconds);

  split(s, a, 40.0);

  EXPECT_EQ(run_.total_tasks(), 5);
  EXPECT_EQ(progress_values(), (std::vector<double>{20.0, 40.0, 60.0, 80.0, 100.0}));
  // The lengths are drawn at random yet come out the same in every run, so they can be listed.
  // They add up to the 40 s of the source; the last is what was left over.
  const double expected[] = {13.556, 9.928, 6.425, 9.673, 0.418};
  for (int i = 0; i < 5; ++i) {
    const QString piece = in_dir("split_output/a_part%1.mp3").arg(i + 1);
    EXPECT_NEAR(decoded_seconds_for_test(piece), expected[i], 0.1) << piece.toStdString();
  }
}

// The total follows one file's own count, never the run's sum: with 6 in the
// estimate and 4 + 3 pieces, the seventh piece reports 100, not above.
TEST_F(OneFileSplitTest, ProgressIsCappedWhenTheEstimateWasTooLow) {
  // Neither 4 nor 3 pieces exceed the estimate, so it stays at 6. The sixth piece reaches 100
  // percent, and the seventh would give 7/6, about 117, without the cap.
  run_.set_total_tasks(6);
  SplitSettings s = settings(SplitMethod::EqualParts);
  s.parts_text = "4";
  split(s, source("sine_5s.mp3", "x/a.mp3"), 5.0);
  s.parts_text = "3";
  split(s, source("sine_5s.mp3", "y/b.mp3"), 5.0);

  EXPECT_EQ(run_.total_tasks(), 6);
  const std::vector<double> progress = progress_values();
  ASSERT_EQ(progress.size(), 7U);
  EXPECT_DOUBLE_EQ(progress[5], 100.0);
  EXPECT_DOUBLE_EQ(progress[6], 100.0);
}

TEST_F(OneFileSplitTest, EmptyPlanCutsNothingAndIsProcessed) {
  const QString a = source("sine_9_5s.mp3", "a.mp3");
  SplitSettings s = settings(SplitMethod::FixedSeconds);
  // 9.5 s doesn't fill one piece of 10 s, and the rest is dropped, so the plan is empty. That is
  // no failure: the folder is made, but no log line or progress value is posted.
  s.keep_last = false;

  const FileOutcome outcome = split(s, a, 9.5);

  EXPECT_EQ(outcome.action, FileOutcome::Action::Processed);
  EXPECT_TRUE(QFileInfo(in_dir("split_output")).isDir());
  EXPECT_TRUE(outputs(in_dir("split_output")).isEmpty());
  EXPECT_TRUE(messages().empty());
}

TEST_F(OneFileSplitTest, UnreadableEntryFailsAfterTheFolderIsMadeAndCutsNothing) {
  const QString a = source("sine_5s.mp3", "a.mp3");
  SplitSettings s = settings(SplitMethod::EqualParts);
  // The entry is read as a whole number only when the pieces are planned, which is after the
  // output folder was made. So the folder exists although the file fails.
  s.parts_text = "2.5";

  try {
    split(s, a, 5.0);
    // Reached only if split() didn't throw.
    FAIL() << "2.5 parts";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("无法将 '2.5' 解析为整数"));
  }
  EXPECT_TRUE(QFileInfo(in_dir("split_output")).isDir());
  EXPECT_TRUE(outputs(in_dir("split_output")).isEmpty());
  EXPECT_EQ(run_.completed_tasks(), 0);
}

TEST_F(OneFileSplitTest, OnlyFirstCopiesAShortFileWithItsTimeStamps) {
  const QString a = source("sine_9_5s.mp3", "a.mp3");
  // Far enough back that a copy stamped with the present time can't pass for one that kept the
  // source's.
  const QDateTime old_time = QDateTime::currentDateTimeUtc().addDays(-30);
  {
    // Setting the time needs an open file; the block closes it again before the first split reads
    // it.
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old_time, QFileDevice::FileModificationTime));
  }
  run_.set_total_tasks(3);
  SplitSettings s = settings(SplitMethod::FixedSeconds);
  s.only_first = true;

  // The same file three times in one run: a name given once isn't given again, so the later copies
  // get "__copy1" and "__copy2".
  for (int i = 0; i < 3; ++i) {
    const FileOutcome outcome = split(s, a, 9.5);
    EXPECT_EQ(outcome.action, FileOutcome::Action::Copied);
  }

  const QString folder = in_dir("split_output");
  EXPECT_EQ(outputs(folder), QStringList({"a.mp3", "a__copy1.mp3", "a__copy2.mp3"}));
  EXPECT_EQ(bytes(QDir(folder).filePath("a__copy2.mp3")), bytes(a));
  // Whole seconds, as file systems differ in how finely they store times.
  EXPECT_EQ(QFileInfo(QDir(folder).filePath("a.mp3")).lastModified().toSecsSinceEpoch(),
            old_time.toSecsSinceEpoch());
  const std::vector<ResultMessage> posted = messages();
  // Three copies with one progress value and one log line each.
  ASSERT_EQ(posted.size(), 6U);
  EXPECT_EQ(posted[0].kind, ResultMessage::Kind::Progress);  // the count comes first
  EXPECT_NEAR(posted[0].value, 100.0 / 3.0, 1e-9);
  EXPECT_EQ(posted[1].kind, ResultMessage::Kind::Log);
  EXPECT_EQ(posted[1].text,
            QStringLiteral("[不足固定秒数→原样复制] a.mp3 -> ") + QDir::toNativeSeparators(folder));
  EXPECT_EQ(run_.completed_tasks(), 3);
}

// 10.0 s is not below 9.999999: cut from 0 to 10, under the source's own
// name as spelt (capitals kept), replacing a file of that name.
TEST_F(OneFileSplitTest, OnlyFirstCutsTheFirstPieceUnderTheSourcesName) {
  const QString ten = source("sine_10s.mp3", "ten/T.MP3");
  const QString long_one = source("sine_25s.mp3", "long/A.MP3");
  QDir().mkpath(in_dir("long/split_output"));
  {
    // Left by an earlier run as far as the run can tell, since it never gave this name out; such a
    // file is replaced and causes no "__copy" name. The block closes it before the split.
    QFile stale(in_dir("long/split_output/A.MP3"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("older run");
  }
  SplitSettings s = settings(SplitMethod::FixedSeconds);
  s.only_first = true;

  EXPECT_EQ(split(s, ten, 10.0).action, FileOutcome::Action::Processed);
  EXPECT_EQ(split(s, long_one, 25.0).action, FileOutcome::Action::Processed);

  EXPECT_EQ(outputs(in_dir("ten/split_output")), QStringList({"T.MP3"}));
  // A copy would have the same bytes, so a difference shows that the piece went through FFmpeg.
  EXPECT_NE(bytes(in_dir("ten/split_output/T.MP3")), bytes(ten));  // cut, not copied
  EXPECT_EQ(outputs(in_dir("long/split_output")), QStringList({"A.MP3"}));
  EXPECT_NEAR(decoded_seconds_for_test(in_dir("long/split_output/A.MP3")), 10.0, 0.15);
}

// A source inside the very folder it is cut into would be its own first
// piece: it stays untouched and the piece takes a free name.
TEST_F(OneFileSplitTest, OnlyFirstNeverWritesOverItsOwnSource) {
  const QString a = source("sine_25s.mp3", "split_output/a.mp3");
  // Read before the split, to have something to compare the source with afterwards.
  const QByteArray original = bytes(a);
  SplitSettings s = settings(SplitMethod::FixedSeconds);
  s.only_first = true;
  s.output_dir = dir_.path();  // its "split_output" is the source's own folder

  split(s, a, 25.0);

  EXPECT_EQ(bytes(a), original);
  // The first name is the untouched source, the second the piece.
  EXPECT_EQ(outputs(in_dir("split_output")), QStringList({"a.mp3", "a__copy1.mp3"}));
  EXPECT_NEAR(decoded_seconds_for_test(in_dir("split_output/a__copy1.mp3")), 10.0, 0.15);
}

// A link at a target that leads back to the source must not let FFmpeg
// write through it onto the source.
TEST_F(OneFileSplitTest, TargetLinkedToTheSourceIsPassedOver) {
  const QString a = source("sine_5s.mp3", "a.mp3");
  const QByteArray original = bytes(a);
  QDir().mkpath(in_dir("split_output"));
  // The link occupies the name of the first piece only, so just that one moves to "__copy1" while
  // a_part2.mp3 keeps its plain name.
  ASSERT_TRUE(QFile::link(a, in_dir("split_output/a_part1.mp3")));

  split(settings(SplitMethod::EqualParts), a, 5.0);

  EXPECT_EQ(bytes(a), original);
  EXPECT_EQ(outputs(in_dir("split_output")),
            QStringList({"a_part1.mp3", "a_part1__copy1.mp3", "a_part2.mp3"}));
  // The link itself must stay too, not be replaced by a piece.
  EXPECT_TRUE(QFileInfo(in_dir("split_output/a_part1.mp3")).isSymLink());
}

// Two sources of one name in one output folder: the second of the run does
// not replace the first one's pieces; the next run replaces them.
TEST_F(OneFileSplitTest, SameNamedSourcesKeepEachOthersPiecesWithinARun) {
  const QString first = source("sine_5s.mp3", "x/a.mp3");
  const QString second = source("sine_10s.mp3", "y/a.mp3");
  SplitSettings s = settings(SplitMethod::EqualParts);
  // One folder for both sources; beside their sources the pieces could never meet.
  s.output_dir = in_dir("out");

  split(s, first, 5.0);
  split(s, second, 10.0);
  const QString folder = in_dir("out/split_output");
  EXPECT_EQ(outputs(folder), QStringList({"a_part1.mp3", "a_part1__copy1.mp3", "a_part2.mp3",
                                          "a_part2__copy1.mp3"}));
  // The lengths tell whose piece it is: halves of 5 s are 2.5 s long, halves of 10 s are 5 s.
  EXPECT_NEAR(decoded_seconds_for_test(QDir(folder).filePath("a_part1.mp3")), 2.5, 0.1);
  EXPECT_NEAR(decoded_seconds_for_test(QDir(folder).filePath("a_part1__copy1.mp3")), 5.0, 0.1);

  // A new RunState knows of no names given out, so the files in the folder count as leftovers and
  // a_part1.mp3 may be replaced. The number of files stays at four.
  RunState next_run;
  SplitContext next{next_run, queue_, nullptr};
  process_single_file(next, s, second, 10.0);
  EXPECT_EQ(outputs(folder).size(), 4);
  EXPECT_NEAR(decoded_seconds_for_test(QDir(folder).filePath("a_part1.mp3")), 5.0, 0.1);
}

// A source of the run (here an older run's piece fed back in) is never
// replaced by another source's piece of the same name.
TEST_F(OneFileSplitTest, PiecesNeverReplaceAnotherSourceOfTheRun) {
  const QString piece = source("sine_5s.mp3", "split_output/a_part1.mp3");
  const QString a = source("sine_10s.mp3", "a.mp3");
  const QByteArray original = bytes(piece);
  SplitSettings s = settings(SplitMethod::EqualParts);
  s.output_dir = dir_.path();

  // The older piece goes first, so it is already known as a source of this run when a.mp3 asks for
  // the name a_part1.mp3.
  split(s, piece, 5.0);
  split(s, a, 10.0);

  EXPECT_EQ(bytes(piece), original);
  EXPECT_TRUE(QFileInfo::exists(in_dir("split_output/a_part1__copy1.mp3")));
  EXPECT_TRUE(QFileInfo::exists(in_dir("split_output/a_part2.mp3")));
}

TEST_F(OneFileSplitTest, OutputFolderThatCannotBeMadeFailsTheFile) {
  const QString a = source("sine_5s.mp3", "a.mp3");
  // An empty file has the folder's name, so the folder can't be created, whatever the user's
  // rights.
  QFile blocker(in_dir("split_output"));  // a file where the folder should go
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  try {
    split(settings(SplitMethod::EqualParts), a, 5.0);
    FAIL() << "no folder can be made";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("无法创建输出目录 '")))
        << error.message().toStdString();
  }
  EXPECT_EQ(run_.completed_tasks(), 0);
}

// Labelled pieces: equal labels in one folder get "__copy" names, and a
// second run keeps the first run's pieces.
TEST_F(OneFileSplitTest, SubtitlePiecesAreNamedAfterTheirSanitisedLabels) {
  const QString a = source("sine_5s.mp3", "a.MP3");
  QFile cues(in_dir("a.srt"));
  ASSERT_TRUE(cues.open(QIODevice::WriteOnly));
  // The label is trimmed, its double blank becomes one, ":" turns into "_" and the "?" at the end
  // is dropped, which gives "Hello_ World". Of "..." nothing is left, so that piece gets the
  // fallback name.
  cues.write(
      "1\n00:00:00,000 --> 00:00:01,000\n  Hello:  World? \n\n"
      "2\n00:00:01,000 --> 00:00:02,000\n  Hello:  World? \n\n"
      "3\n00:00:02,000 --> 00:00:03,000\n...\n\n");
  // Closing writes the text out; the split opens the file by its path.
  cues.close();
  const SplitSettings s = settings(SplitMethod::SubtitleItems);

  split(s, a, 5.0);
  const std::vector<ResultMessage> posted = messages();
  ASSERT_FALSE(posted.empty());
  // The line that names the subtitle file comes before any progress value.
  EXPECT_EQ(posted.front().text,
            QStringLiteral("[字幕分割-直接时间轴] a.MP3 使用: a.srt，共 3 段"));
  EXPECT_EQ(outputs(in_dir("split_output")),
            QStringList({"Hello_ World.mp3", "Hello_ World__copy1.mp3", "未命名片段.mp3"}));

  // Unlike numbered pieces, labelled ones of an earlier run are not replaced. The names so far end
  // at "__copy1", so the two equal labels now get "__copy2" and "__copy3", and three files become
  // six.
  RunState next_run;
  SplitContext next{next_run, queue_, nullptr};
  process_single_file(next, s, a, 5.0);
  EXPECT_EQ(outputs(in_dir("split_output")).size(), 6);
  EXPECT_TRUE(QFileInfo::exists(in_dir("split_output/Hello_ World__copy3.mp3")));
}

TEST_F(OneFileSplitTest, SubtitleFailureEndsTheFileBeforeAnyCut) {
  const QString a = source("sine_5s.mp3", "a.mp3");
  // There is no subtitle file beside the source, so the method has nothing to cut by.
  EXPECT_THROW(split(settings(SplitMethod::SubtitleItems), a, 5.0), UserError);
  EXPECT_TRUE(outputs(in_dir("split_output")).isEmpty());
}

TEST_F(OneFileSplitTest, PlanPreviewCreatesNothing) {
  const QString a = source("sine_9_5s.mp3", "a.mp3");
  SplitSettings s = settings(SplitMethod::FixedSeconds);

  const FilePlan plan = plan_single_file(s, a, std::nullopt);
  EXPECT_EQ(plan.output_dir, in_dir("split_output"));
  EXPECT_NEAR(plan.duration, 9.5, 0.1);  // probed
  // The single piece is the rest of 9.5 s, shorter than the fixed 10 s.
  ASSERT_EQ(plan.pieces.size(), 1U);
  EXPECT_EQ(plan.pieces[0].target, in_dir("split_output/a_part1.mp3"));
  EXPECT_FALSE(plan.is_copy());

  s.only_first = true;
  // The same short file with only_first on: the plan turns into a copy that keeps the source's
  // name and ends at the duration passed in.
  const FilePlan copy = plan_single_file(s, a, 9.5);
  ASSERT_TRUE(copy.is_copy());
  EXPECT_EQ(copy.pieces[0].target, in_dir("split_output/a.mp3"));
  EXPECT_EQ(copy.pieces[0].end, 9.5);

  s = settings(SplitMethod::EqualParts);
  s.parts_text = "3";
  // The duration passed in is used as it is, 10 s here although the file lasts 9.5, and nothing is
  // probed.
  const FilePlan parts = plan_single_file(s, a, 10.0);
  ASSERT_EQ(parts.pieces.size(), 3U);
  // 10/3 and 20/3 rounded to six decimals, hence the exact comparison.
  EXPECT_EQ(parts.pieces[1].start, 3.333333);
  EXPECT_EQ(parts.pieces[1].end, 6.666667);
  EXPECT_EQ(parts.pieces[2].target, in_dir("split_output/a_part3.mp3"));
  // Checked last, so it covers all three plans above.
  EXPECT_FALSE(QFileInfo::exists(in_dir("split_output")));
}

// Stop while piece 2 of 5 is being cut: piece 2 is finished and counted,
// 3 to 5 are not cut. The stand-in holds the second FFmpeg call until the
// flag is set, then runs the real tool.
TEST_F(OneFileSplitTest, StopDuringSecondPieceKeepsTwoPieces) {
  const QString a = source("sine_25s.mp3", "a.mp3");
  FakeTools tools;
  tools.set_default("ffmpeg", FakeCall().runs_real());
  // Call 1 runs through and call 2 waits for its release, which fixes the moment of the stop
  // without relying on time.
  tools.script("ffmpeg", {FakeCall().runs_real(), FakeCall().runs_real().holds()});
  SplitSettings s = settings(SplitMethod::EqualParts);
  s.parts_text = "5";
  s.per_piece = true;  // one child per piece: the stop comes between two

  std::optional<FileOutcome> outcome;
  // split() blocks while the second call is held, so it needs a thread of its own and leaves this
  // one free to set the flag.
  std::thread worker([&] { outcome = split(s, a, 25.0); });
  // Kept in a variable and asserted only after the join: a failed ASSERT here would return with
  // the thread still running, and destroying a joinable std::thread ends the program.
  const bool held = tools.wait_until_held("ffmpeg", 2);
  // Set before the release, so the flag is already there when piece 2 is finished and the next one
  // would begin.
  run_.stop_event = true;
  tools.release("ffmpeg");
  worker.join();

  ASSERT_TRUE(held);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->action, FileOutcome::Action::Stopped);
  EXPECT_EQ(outcome->pieces_done, 2);
  EXPECT_EQ(outcome->pieces_planned, 5);
  EXPECT_EQ(outputs(in_dir("split_output")), QStringList({"a_part1.mp3", "a_part2.mp3"}));
  // No third call was started. Progress still refers to all five planned pieces and ends at 40.
  EXPECT_EQ(tools.call_count("ffmpeg"), 2);
  EXPECT_EQ(run_.completed_tasks(), 2);
  EXPECT_EQ(progress_values(), (std::vector<double>{20.0, 40.0}));
}

// A cut that fails in all three strategies fails the file, naming the piece:
// the failed one leaves no file, the others are still cut.
TEST_F(OneFileSplitTest, FailedCutKeepsEarlierPiecesAndLeavesNoPartialFile) {
  const QString a = source("sine_25s.mp3", "a.mp3");
  FakeTools tools;
  // Writes part of a file before it fails, so the test also shows that such a remainder is
  // removed.
  const FakeCall broken = FakeCall().exits(1).errors("boom").writes("half");
  // Call 1 cuts the first piece and calls 2 to 4 are the three attempts at the second. Pieces 3 to
  // 5 then use the default, which makes 1 + 3 + 3 = 7 calls.
  tools.script("ffmpeg", {FakeCall().runs_real(), broken, broken, broken});
  tools.set_default("ffmpeg", FakeCall().runs_real());
  SplitSettings s = settings(SplitMethod::EqualParts);
  s.parts_text = "5";
  s.per_piece = true;

  try {
    split(s, a, 25.0);
    FAIL() << "the second cut fails";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().startsWith(QStringLiteral(
        "1 个片段切割失败，其余片段已切出: a_part2.mp3: 方案1(copy+map0)失败: boom；")))
        << error.message().toStdString();
  }
  EXPECT_EQ(outputs(in_dir("split_output")),
            QStringList({"a_part1.mp3", "a_part3.mp3", "a_part4.mp3", "a_part5.mp3"}));
  EXPECT_EQ(tools.call_count("ffmpeg"), 7);
  // The failed piece isn't counted as completed.
  EXPECT_EQ(run_.completed_tasks(), 4);
}

}  // namespace
}  // namespace mediasplit
