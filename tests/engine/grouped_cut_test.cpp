// Cuts real media in groups and checks the pieces match single cuts, also on failure and stop.
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/child_registry.h"
#include "media/media_ops.h"
#include "media/user_error.h"
#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "support/video_media.h"
#include "source_folder_fixture.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::FakeCall;
using testing::FakeTools;
using testing::probe_seconds_for_test;
using testing::test_media;
using namespace std::chrono_literals;

// One MP3 frame (1152 samples at 44.1 kHz): the exactness a stream copy has.
constexpr double kMp3Frame = 1152.0 / 44100.0;

// What one cut of a file posted and left, with targets as file names.
struct CutRun {
  FileOutcome outcome;
  QStringList names;  // the pieces reported, in order
  QStringList log_lines;
  std::vector<double> progress;
  std::vector<PieceReport> reports;
};

class GroupedCutTest : public testing::SourceFolderTest {
 protected:
  // Cuts `path` into the folder `out`, grouped or one child per piece.
  CutRun cut(SplitSettings s, const QString& path, const QString& out, bool per_piece,
             int copy_index = 0) {
    s.output_dir = out;
    s.per_piece = per_piece;
    RunState run;
    ResultQueue queue(100000);
    SplitContext context{run, queue, nullptr};
    context.copy_index = copy_index;
    CutRun result;
    result.outcome = process_single_file(context, s, path, std::nullopt);
    while (auto message = queue.take(0ms)) {
      if (message->kind == ResultMessage::Kind::PieceDone) {
        const PieceReport& report = *message->piece;
        result.names << QFileInfo(report.target).fileName();
        result.reports.push_back(report);
      } else if (message->kind == ResultMessage::Kind::Log) {
        result.log_lines << message->text;
      } else if (message->kind == ResultMessage::Kind::Progress) {
        result.progress.push_back(message->value);
      }
    }
    return result;
  }

  // Every file under `folder`, hidden temporaries included.
  static QStringList all_files(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      found << QFileInfo(it.next()).fileName();
    }
    found.sort();
    return found;
  }

  QString write_srt(const QString& name, const QByteArray& text) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }

  // Pieces of `count` seconds each: enough for a first group and a second.
  static SplitSettings fixed(const char* seconds) {
    SplitSettings s = settings(SplitMethod::FixedSeconds);
    s.seconds_text = seconds;
    return s;
  }
};

// The MD5 of each audio packet of a file, in order (ffmpeg's framemd5).
QStringList packet_hashes(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
               {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"});
  ffmpeg.waitForFinished(60000);
  QStringList hashes;
  for (const QString& line : QString::fromUtf8(ffmpeg.readAllStandardOutput()).split('\n')) {
    if (!line.startsWith('#') && line.contains(',')) {
      hashes << line.section(',', -1).trimmed();
    }
  }
  return hashes;
}

// True when `grouped` holds the packets of `single` in the same order, give
// or take one packet (one frame) at either edge.
bool same_packets_within_a_frame(const QStringList& single, const QStringList& grouped) {
  if (std::abs(single.size() - grouped.size()) > 2 || single.size() < 3 || grouped.size() < 3) {
    return false;
  }
  // The first packet is the muxer's header frame, alike in every piece.
  const QStringList a = single.mid(1);
  const QStringList b = grouped.mid(1);
  for (qsizetype shift = -1; shift <= 1; ++shift) {
    bool equal = true;
    qsizetype overlap = 0;
    for (qsizetype i = 0; i < b.size() && equal; ++i) {
      const qsizetype j = i + shift;
      if (j >= 0 && j < a.size()) {
        equal = b[i] == a[j];
        ++overlap;
      }
    }
    if (equal && overlap >= std::max(a.size(), b.size()) - 2) {
      return true;
    }
  }
  return false;
}

// One plan of the table: a medium cut grouped and one piece per child.
struct PlanCase {
  const char* name;
  const char* media;
  SplitMethod method;
  const char* number;  // parts or seconds; "min-max" for the random method
  int copy_index = 0;
  double frame = kMp3Frame;  // the length one stream-copied frame may add or take
};

class GroupedPlanTest : public GroupedCutTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(GroupedPlanTest, GroupsGiveThePerPiecePlanNamesLogAndLengths) {
  const PlanCase& c = GetParam();
  SplitSettings s = settings(c.method);
  const QString number = QString::fromLatin1(c.number);
  s.parts_text = number;
  s.seconds_text = number;
  s.min_seconds_text = number.section('-', 0, 0);
  s.max_seconds_text = number.section('-', 1, 1);
  // Cues with gaps, a label twice and one that needs a safe file name.
  s.segment_file = write_srt("cues.srt",
                             "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n"
                             "2\n00:00:02,000 --> 00:00:03,200\nHello\n\n"
                             "3\n00:00:04,000 --> 00:00:04,900\n第三句 a/b\n\n"
                             "4\n00:00:06,000 --> 00:00:07,000\nfour\n\n"
                             "5\n00:00:07,000 --> 00:00:09,500\nfive\n\n");
  const QString path = source(c.media, QStringLiteral("src.") + QFileInfo(c.media).suffix());
  const CutRun single = cut(s, path, in_dir("single"), true, c.copy_index);
  const CutRun grouped = cut(s, path, in_dir("grouped"), false, c.copy_index);

  ASSERT_GT(single.names.size(), 1);
  EXPECT_EQ(grouped.names, single.names);
  EXPECT_EQ(grouped.log_lines, single.log_lines);
  EXPECT_EQ(grouped.progress, single.progress);
  EXPECT_EQ(grouped.outcome.action, FileOutcome::Action::Processed);
  EXPECT_EQ(grouped.outcome.pieces_done, single.outcome.pieces_done);
  EXPECT_EQ(all_files(grouped.outcome.output_dir), all_files(single.outcome.output_dir));
  ASSERT_EQ(grouped.reports.size(), single.reports.size());
  // A plan may end at the container's length, past the last sample that
  // plays (an MP3's header counts its encoder's delay and padding in).
  const double played = decoded_seconds_for_test(path);
  for (std::size_t i = 0; i < single.reports.size(); ++i) {
    EXPECT_EQ(grouped.reports[i].start, single.reports[i].start);
    EXPECT_EQ(grouped.reports[i].end, single.reports[i].end);
    EXPECT_EQ(grouped.reports[i].label, single.reports[i].label);
    // Single cuts of touching pieces share the frame across each cut, and
    // the seek may add one before the start; audio pieces cut in one pass
    // share none, and each is within a frame of its plan.
    const double grouped_seconds = decoded_seconds_for_test(grouped.reports[i].target);
    EXPECT_NEAR(grouped_seconds, decoded_seconds_for_test(single.reports[i].target),
                2 * c.frame + 1e-6)
        << single.names[static_cast<qsizetype>(i)].toStdString();
    // Video copies too: MP4 hides what comes before a piece's start.
    EXPECT_NEAR(grouped_seconds,
                std::min(grouped.reports[i].end, played) - grouped.reports[i].start, c.frame + 1e-6)
        << single.names[static_cast<qsizetype>(i)].toStdString();
  }
}

// "fixed" plans 11 pieces: a first group of 8, then the rest from one read
// of the source, the last one shorter than a frame. "video_on_keyframes" is
// one read too: every cut lies on a keyframe.
INSTANTIATE_TEST_SUITE_P(
    Plans, GroupedPlanTest,
    ::testing::Values(
        PlanCase{"equal", "sine_10s.mp3", SplitMethod::EqualParts, "3"},
        PlanCase{"fixed", "sine_10s.mp3", SplitMethod::FixedSeconds, "0.9"},
        PlanCase{"random", "sine_10s.mp3", SplitMethod::RandomSeconds, "2-4"},
        PlanCase{"subtitle_gaps_and_labels", "sine_10s.mp3", SplitMethod::SubtitleItems, ""},
        PlanCase{"copy_names", "sine_10s.mp3", SplitMethod::FixedSeconds, "4", 2},
        PlanCase{"video", "av_3s.mp4", SplitMethod::FixedSeconds, "0.3", 0, 0.0401},
        PlanCase{"video_on_keyframes", "av_3s.mp4", SplitMethod::FixedSeconds, "1", 0, 0.0401}),
    [](const ::testing::TestParamInfo<PlanCase>& case_info) {
      return std::string(case_info.param.name);
    });

// Pieces under 0.1 s inside group children, in a container that may hold
// video (a first group of one input per piece) and after it (a group that
// reads the source once): each is written or skipped as its single cut has it.
TEST_F(GroupedCutTest, TinyPiecesInAGroupAreWrittenOrSkippedAsBySingleCuts) {
  SplitSettings s = settings(SplitMethod::SubtitleItems);
  QByteArray cues;
  int number = 0;
  const auto cue = [&](const char* from, const char* to) {
    const QByteArray index = QByteArray::number(++number);
    cues += index + "\n00:00:" + from + " --> 00:00:" + to + "\nc" + index + "\n\n";
  };
  // Overlapping cues keep the pieces out of one pass: they go to groups.
  for (const char* start : {"01,000", "03,000", "05,000", "07,000"}) {
    cue(start, "09,900");
  }
  cue("04,010", "04,050");
  cue("04,020", "04,025");
  cue("12,000", "13,000");
  cue("12,500", "12,540");
  cue("12,700", "12,705");
  cue("14,000", "16,000");
  cue("14,001", "14,090");
  // Pieces of about one frame at steps finer than a frame: some hold the
  // frame that straddles their start, which a shared read drops (leaving one
  // packet, "too short") and a single cut keeps.
  for (int step = 0; step < 8; ++step) {
    const QByteArray from = QByteArray::number(100 + 7 * step).rightJustified(3, '0');
    const QByteArray to = QByteArray::number(127 + 7 * step).rightJustified(3, '0');
    cue(QByteArray("20," + from).constData(), QByteArray("20," + to).constData());
  }
  s.segment_file = write_srt("tiny.srt", cues);
  const QString path = source("sine_25s.mp4", "tiny.mp4");
  const CutRun single = cut(s, path, in_dir("tiny_single"), true);
  const CutRun grouped = cut(s, path, in_dir("tiny_grouped"), false);
  EXPECT_EQ(grouped.names, single.names);
  EXPECT_EQ(grouped.log_lines, single.log_lines);
  EXPECT_EQ(grouped.outcome.pieces_done, single.outcome.pieces_done);
  EXPECT_EQ(all_files(grouped.outcome.output_dir), all_files(single.outcome.output_dir));
}

// Video copies whose cuts all lie on keyframes come from one read of the
// source (20 pieces, where groups of one input per piece would take three
// children), each as long as planned.
TEST_F(GroupedCutTest, VideoCopiesOnKeyframesComeFromOneRead) {
  const QString path = source("av_40s.mp4", "talk.mp4");
  CutRun run;
  {
    FakeTools tools;
    tools.set_default("ffmpeg", FakeCall().runs_real());
    tools.set_default("ffprobe", FakeCall().runs_real());
    run = cut(fixed("2"), path, in_dir("out"), false);
    EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  }
  ASSERT_EQ(run.reports.size(), 20U);
  EXPECT_EQ(run.outcome.action, FileOutcome::Action::Processed);
  for (const PieceReport& report : run.reports) {
    EXPECT_NEAR(probe_seconds_for_test(report.target), 2.0, testing::kVideoFrameSeconds + 1e-3)
        << report.target.toStdString();
  }
}

// The same read keeps picture and sound in step: the piece from 4 s opens
// on the flash and the tone that start together.
TEST_F(GroupedCutTest, VideoCopiesFromOneReadKeepSoundInStep) {
  const QString path = source(QFileInfo(testing::flash_beep_8s_mp4()).fileName(), "flash.mp4");
  const CutRun run = cut(fixed("2"), path, in_dir("out"), false);
  ASSERT_EQ(run.reports.size(), 4U);
  QProcess ffprobe;
  ffprobe.start(QStandardPaths::findExecutable("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "csv=p=0",
                 run.reports[2].target});
  ASSERT_TRUE(ffprobe.waitForFinished(30000));
  const QStringList streams = QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n');
  std::map<QString, double> starts;
  for (const QString& line : streams) {
    if (line.contains(',')) {
      starts[line.section(',', 0, 0)] = line.section(',', 1, 1).toDouble();
    }
  }
  ASSERT_EQ(starts.size(), 2U) << streams.join('|').toStdString();
  EXPECT_NEAR(starts["audio"], starts["video"], 0.04);
}

// A tone sweep, so that no packet repeats: a grouped piece holds the very
// packets of the single cut, give or take the frame at either edge.
TEST_F(GroupedCutTest, GroupedAudioPiecesHoldThePacketsOfSingleCuts) {
  const QString media = test_media(
      "sweep_20s.mp3", {"-f", "lavfi", "-i", "aevalsrc=exprs=sin(2*PI*(200+60*t)*t):s=44100:d=20",
                        "-c:a", "libmp3lame"});
  QFile::copy(media, in_dir("sweep.mp3"));
  const CutRun single = cut(fixed("1.6"), in_dir("sweep.mp3"), in_dir("single"), true);
  const CutRun grouped = cut(fixed("1.6"), in_dir("sweep.mp3"), in_dir("grouped"), false);
  ASSERT_EQ(grouped.reports.size(), 13U);
  ASSERT_EQ(single.reports.size(), 13U);
  for (std::size_t i = 0; i < single.reports.size(); ++i) {
    const QStringList a = packet_hashes(single.reports[i].target);
    const QStringList b = packet_hashes(grouped.reports[i].target);
    EXPECT_TRUE(same_packets_within_a_frame(a, b))
        << "piece " << i + 1 << ": " << a.size() << " and " << b.size() << " packets";
  }
  // A piece shifted by one frame is no match.
  const QStringList first = packet_hashes(single.reports[0].target);
  EXPECT_FALSE(same_packets_within_a_frame(first, first.mid(2)));
  EXPECT_FALSE(same_packets_within_a_frame(first.mid(2), packet_hashes(single.reports[1].target)));
}

// A group child that fails is followed by single cuts, whose failure reads
// as it always has; nothing of the group is left, and the pieces after the
// one that fails are cut all the same. An audio container goes to one pass
// of the segment muxer; other containers start with a group of one input
// per piece.
TEST_F(GroupedCutTest, FailedGroupFallsBackToSingleCutsAndTheirMessages) {
  const struct {
    const char* media;
    int group_inputs;
  } cases[] = {{"sine_25s.mp3", 1}, {"sine_25s.mp4", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    const QString name = QStringLiteral("a.") + QFileInfo(c.media).suffix();
    const QString a = source(c.media, name);
    FakeTools tools;
    const FakeCall broken = FakeCall().exits(1).errors("boom").writes("half");
    tools.set_default("ffprobe", FakeCall().runs_real());
    tools.script("ffmpeg", {broken, broken, broken, broken});
    tools.set_default("ffmpeg", FakeCall().runs_real());
    SplitSettings s = settings(SplitMethod::EqualParts);
    s.parts_text = "5";

    const QString out = in_dir(QStringLiteral("out_") + QFileInfo(c.media).suffix());
    try {
      cut(s, a, out, false);
      ADD_FAILURE() << "the first single cut fails too";
    } catch (const UserError& error) {
      EXPECT_TRUE(error.message().startsWith(QStringLiteral("1 个片段切割失败，其余片段已切出: ") +
                                             name.section('.', 0, 0) + "_part1." +
                                             QFileInfo(c.media).suffix() +
                                             QStringLiteral(": 方案1(copy+map0)失败: boom；")))
          << error.message().toStdString();
    }
    const QString ext = QFileInfo(c.media).suffix();
    EXPECT_EQ(all_files(out + "/split_output"), QStringList({"a_part2." + ext, "a_part3." + ext,
                                                             "a_part4." + ext, "a_part5." + ext}));
    ASSERT_EQ(tools.call_count("ffmpeg"), 8);
    // The group had all five pieces; the single cut takes the first alone.
    EXPECT_EQ(tools.calls("ffmpeg")[0].count(QStringLiteral("-i")), c.group_inputs);
    EXPECT_EQ(tools.calls("ffmpeg")[0].contains(QStringLiteral("segment")), c.group_inputs == 1);
    EXPECT_EQ(tools.calls("ffmpeg")[1].count(QStringLiteral("-i")), 1);
  }
}

// A pass or a group whose child hangs once is ended by its limit and its
// pieces are cut again one by one, like after any failed group.
TEST_F(GroupedCutTest, AChildThatHangsOnceIsFollowedBySingleCuts) {
  const struct {
    const char* media;
    bool pass;  // the hung child was a pass of the segment muxer
  } cases[] = {{"sine_25s.mp3", true}, {"sine_25s.mp4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    const QString ext = QFileInfo(c.media).suffix();
    const QString a = source(c.media, "hang_" + ext + "/a." + ext);
    FakeTools tools;
    tools.set_default("ffprobe", FakeCall().runs_real());
    tools.script("ffmpeg", {FakeCall().holds()});
    tools.set_default("ffmpeg", FakeCall().runs_real());
    SplitSettings s = settings(SplitMethod::EqualParts);
    s.parts_text = "5";
    s.child_limits = {30, 2};

    CutRun run;
    try {
      run = cut(s, a, in_dir("hang_" + ext + "/out"), false);
    } catch (const UserError& error) {
      ADD_FAILURE() << "the file failed: " << error.message().toStdString();
    }
    ASSERT_GE(tools.call_count("ffmpeg"), 2);
    EXPECT_EQ(tools.calls("ffmpeg")[0].contains(QStringLiteral("segment")), c.pass);
    EXPECT_EQ(run.outcome.action, FileOutcome::Action::Processed);
    EXPECT_EQ(run.outcome.pieces_done, 5);
    EXPECT_EQ(all_files(in_dir("hang_" + ext + "/out/split_output")),
              QStringList({"a_part1." + ext, "a_part2." + ext, "a_part3." + ext, "a_part4." + ext,
                           "a_part5." + ext}));
  }
}

// The group ran, but one output is missing or empty: every output of the
// group goes, and the pieces are cut again one by one.
TEST_F(GroupedCutTest, GroupWithAMissingOrEmptyOutputIsCutAgain) {
  const struct {
    const char* name;
    FakeCall group;
  } cases[] = {
      // the real ffmpeg, then its second piece emptied
      {"empty",
       FakeCall().runs("\"$(cat \"$d/real\")\" \"$@\"; code=$?; "
                       "for f in \"$(dirname \"$last\")\"/.*-s00001.*; do : > \"$f\"; done; "
                       "exit \"$code\"")},
      // one piece written, with statistics for that one only
      {"missing", FakeCall().writes("data")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString a = source("sine_25s.mp3", QString(c.name) + "/a.mp3");
    FakeTools tools;
    tools.set_default("ffprobe", FakeCall().runs_real());
    tools.script("ffmpeg", {c.group});
    tools.set_default("ffmpeg", FakeCall().runs_real());
    SplitSettings s = settings(SplitMethod::EqualParts);
    s.parts_text = "4";

    const CutRun run = cut(s, a, in_dir(QString(c.name) + "/out"), false);

    EXPECT_EQ(run.outcome.action, FileOutcome::Action::Processed);
    EXPECT_EQ(tools.call_count("ffmpeg"), 5);
    EXPECT_EQ(run.progress, (std::vector<double>{25.0, 50.0, 75.0, 100.0}));
    const QString folder = in_dir(QString(c.name) + "/out/split_output");
    EXPECT_EQ(all_files(folder),
              QStringList({"a_part1.mp3", "a_part2.mp3", "a_part3.mp3", "a_part4.mp3"}));
    for (const QString& name : all_files(folder)) {
      EXPECT_NEAR(decoded_seconds_for_test(QDir(folder).filePath(name)), 6.25, 0.1)
          << name.toStdString();
    }
  }
}

// A stop lets the group in progress finish and starts no other: the file
// keeps that group's whole pieces and nothing else. (A container that may
// hold video starts with a group of 8; an audio one would be cut whole in
// one pass.)
TEST_F(GroupedCutTest, StopDuringAGroupKeepsItsWholePiecesOnly) {
  const QString a = source("sine_25s.mp4", "a.mp4");
  FakeTools tools;
  tools.set_default("ffmpeg", FakeCall().runs_real());
  tools.script("ffmpeg", {FakeCall().runs_real().holds()});
  RunState run;
  ResultQueue queue(100000);
  SplitContext context{run, queue, nullptr};
  SplitSettings s = fixed("1");

  std::optional<FileOutcome> outcome;
  std::thread worker([&] { outcome = process_single_file(context, s, a, 25.0); });
  const bool held = tools.wait_until_held("ffmpeg", 1);
  run.stop_event = true;
  tools.release("ffmpeg");
  worker.join();

  ASSERT_TRUE(held);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->action, FileOutcome::Action::Stopped);
  EXPECT_EQ(outcome->pieces_planned, 25);
  EXPECT_GT(outcome->pieces_done, 1);
  EXPECT_LT(outcome->pieces_done, 25);
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  EXPECT_EQ(run.completed_tasks(), outcome->pieces_done);
  const QStringList files = all_files(in_dir("split_output"));
  ASSERT_EQ(files.size(), outcome->pieces_done);
  for (const QString& name : files) {
    // The single cut's frames: the one holding the start through the one holding the end.
    EXPECT_NEAR(decoded_seconds_for_test(in_dir("split_output/" + name)), 1.0, 2 * kMp3Frame + 0.01)
        << name.toStdString();
  }
}

// Closing the program while a group child writes ends it and removes every
// piece it had begun; nothing else is started. Both kinds of child: one
// input per piece (four temporaries), and one pass of the segment muxer
// (over MP3, seven segments, each piece's priming frames apart, and its list).
TEST_F(GroupedCutTest, ClosingDuringAGroupLeavesNoPiece) {
  const struct {
    const char* media;
    int temporaries;
  } cases[] = {{"sine_25s.mp4", 4}, {"sine_25s.mp3", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    const QString folder = in_dir(QFileInfo(c.media).suffix());
    QDir().mkpath(folder);
    const QString a =
        source(c.media, QFileInfo(c.media).suffix() + "/a." + QFileInfo(c.media).suffix());
    FakeTools tools;
    // The real cut writes every piece, then the child waits to be ended.
    tools.script("ffmpeg", {FakeCall().runs("\"$(cat \"$d/real\")\" \"$@\" 2>/dev/null").holds()});
    tools.set_default("ffmpeg", FakeCall().runs_real());
    ChildRegistry children;
    RunState run;
    ResultQueue queue(100000);
    SplitContext context{run, queue, &children};
    SplitSettings s = settings(SplitMethod::EqualParts);
    s.parts_text = "4";

    std::optional<QString> error;
    std::thread worker([&] {
      try {
        process_single_file(context, s, a, 25.0);
      } catch (const UserError& e) {
        error = e.message();
      }
    });
    const bool held = tools.wait_until_held("ffmpeg", 1);
    const int written = all_files(folder + "/split_output").size();
    children.terminate_all();
    worker.join();

    ASSERT_TRUE(held);
    EXPECT_EQ(written, c.temporaries);
    EXPECT_TRUE(error.has_value());
    EXPECT_EQ(all_files(folder + "/split_output"), QStringList());
    EXPECT_EQ(tools.call_count("ffmpeg"), 1);
    EXPECT_EQ(run.completed_tasks(), 0);
  }
}

}  // namespace
}  // namespace mediasplit
