// Runs of pieces cut by one pass of ffmpeg's segment muxer.
#include "media/segment_cut.h"

#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/ffmpeg_log.h"
#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::probe_seconds_for_test;
using testing::ScopedEnv;
using testing::test_media;

std::vector<GroupPiece> pieces_at(std::initializer_list<std::pair<double, double>> ranges,
                                  const QString& folder = QStringLiteral("/out")) {
  std::vector<GroupPiece> pieces;
  int number = 0;
  for (const auto& [start, end] : ranges) {
    pieces.push_back({QStringLiteral("%1/p%2.mp3").arg(folder).arg(++number), start, end});
  }
  return pieces;
}

// Which runs of pieces one pass takes: a cut closer than a few frames to the
// next one could be crossed by one packet with it, and the segments after
// it would be numbered otherwise.
TEST(SegmentPass, TakesPiecesThatFollowOneAnother) {
  const struct {
    const char* name;
    std::vector<GroupPiece> pieces;
    std::size_t taken;
  } cases[] = {
      {"touching", pieces_at({{0, 2}, {2, 4}, {4, 6}}), 3},
      {"with gaps", pieces_at({{0.5, 1.5}, {2, 3.2}, {4, 4.9}}), 3},
      {"overlapping", pieces_at({{0, 2}, {1.5, 4}, {4, 6}}), 1},
      {"out of order", pieces_at({{4, 6}, {0, 2}}), 1},
      {"a gap of a frame", pieces_at({{0, 2}, {2.02, 4}, {4, 6}}), 1},
      {"tiny in the middle", pieces_at({{0, 2}, {2, 2.05}, {2.05, 4}}), 2},
      {"tiny at the end", pieces_at({{0, 2}, {2, 4}, {4, 4.033}}), 3},
      {"tiny at the start", pieces_at({{0, 0.05}, {0.05, 2}}), 2},
      {"tiny first, then a gap of a frame", pieces_at({{0, 0.05}, {0.07, 2}}), 1},
      {"empty as written", pieces_at({{1.0001, 1.0004}, {2, 3}}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pieces_in_one_pass(c.pieces), c.taken) << c.name;
  }
  std::vector<GroupPiece> two_folders = pieces_at({{0, 2}, {2, 4}});
  two_folders[1].target = QStringLiteral("/elsewhere/p2.mp3");
  EXPECT_EQ(pieces_in_one_pass(two_folders), 1U);
  std::vector<GroupPiece> two_kinds = pieces_at({{0, 2}, {2, 4}});
  two_kinds[1].target = QStringLiteral("/out/p2.MP3");
  EXPECT_EQ(pieces_in_one_pass(two_kinds), 2U);  // one extension, letters as written
}

TEST(SegmentPass, CutsAtEveryStartAndEndAndNumbersTheSegments) {
  // Gaps are segments of their own; touching pieces share their cut.
  const SegmentLayout layout = plan_segments(pieces_at({{10.5, 11.5}, {12, 13}, {13, 14.25}}));
  EXPECT_DOUBLE_EQ(layout.from, 10.5);
  EXPECT_DOUBLE_EQ(layout.to, 14.25);
  ASSERT_EQ(layout.cut_times.size(), 3U);
  EXPECT_NEAR(layout.cut_times[0], 1.0, 1e-9);
  EXPECT_NEAR(layout.cut_times[1], 1.5, 1e-9);
  EXPECT_NEAR(layout.cut_times[2], 2.5, 1e-9);
  EXPECT_EQ(layout.segment_of_piece, (std::vector<std::size_t>{0, 2, 3}));
}

TEST(SegmentPass, PacketsOfEachSegmentFromTheLog) {
  const auto started = [](int number, int frame) {
    return QStringLiteral(
               "[segment @ 0x1] [verbose] segment:'/o/.t-s%1.mediasplit-tmp.mp3' starts "
               "with packet stream:0 pts:0 pts_time:0 frame:%2\n")
        .arg(number, 5, 10, QLatin1Char('0'))
        .arg(frame);
  };
  const QString total = QStringLiteral(
      "[verbose] Output file #0 (/o/.t-s%05d.mediasplit-tmp.mp3):\n"
      "[verbose]   Total: 100 packets (9000 bytes) muxed\n");
  const std::optional<qint64> muxed = read_ffmpeg_log(total).muxed_packets;
  ASSERT_EQ(muxed, 100);
  const auto name = [](int number) {
    return QStringLiteral(".t-s%1.mediasplit-tmp.mp3").arg(number, 5, 10, QLatin1Char('0'));
  };

  const std::map<QString, qint64> whole =
      segment_packet_counts(started(0, 0) + started(1, 77) + started(2, 99) + total, muxed);
  EXPECT_EQ(whole, (std::map<QString, qint64>{{name(0), 77}, {name(1), 22}, {name(2), 1}}));

  // Where the middle of a long log was dropped, the segment before the gap
  // is unknown rather than wrong.
  const std::map<QString, qint64> cut_short = segment_packet_counts(
      started(0, 0) + started(1, 77) + QStringLiteral("…\n") + started(5, 90) + total, muxed);
  EXPECT_EQ(cut_short, (std::map<QString, qint64>{{name(0), 77}, {name(5), 10}}));
}

// A percent sign in the folder would be read as a number by the muxer.
TEST(SegmentPass, FilesAreHiddenTemporariesAndThePatternKeepsPercentSigns) {
  const SegmentFiles files = segment_files_for(pieces_at({{0, 2}, {2, 4}}, "/out/100%d"));
  EXPECT_TRUE(files.pattern().startsWith(QStringLiteral("/out/100%%d/.")));
  EXPECT_TRUE(files.pattern().contains(QStringLiteral("-s%05d.")));
  EXPECT_TRUE(files.segment(7).startsWith(QStringLiteral("/out/100%d/.")));
  EXPECT_TRUE(files.segment(7).contains(QStringLiteral("-s00007.")));
  EXPECT_TRUE(files.segment(7).endsWith(QStringLiteral(".mp3")));
  EXPECT_TRUE(is_temporary_name(QFileInfo(files.segment(7)).fileName()));
  EXPECT_TRUE(is_temporary_name(QFileInfo(files.list()).fileName()));
  // Another first piece, another pass: names never meet.
  const std::vector<GroupPiece> other{{QStringLiteral("/out/100%d/p2.mp3"), 2, 4}};
  EXPECT_NE(segment_files_for(other).segment(0), files.segment(0));
}

// Over video a segment starts at a keyframe, so a pass takes a run only
// while every start, and every end followed by a gap, lies on one where a
// single copy from that time would start too.
TEST(SegmentPass, OverVideoCutsOnlyOnKeyframes) {
  const std::vector<double> keyframes = {0.0, 2.0, 3.9995, 6.0, 8.0, 10.0};
  const struct {
    const char* name;
    std::vector<GroupPiece> pieces;
    std::size_t taken;
  } cases[] = {
      {"touching, on keyframes", pieces_at({{0, 2}, {2, 4}, {4, 6}}), 3},
      {"the last end anywhere", pieces_at({{0, 2}, {2, 4}, {4, 5.3}}), 3},
      {"a start between keyframes", pieces_at({{0, 2}, {2, 3}, {3, 6}}), 2},
      {"a gap that starts between keyframes", pieces_at({{0, 2}, {2, 5}, {6, 8}}), 2},
      {"a gap from keyframe to keyframe", pieces_at({{0, 2}, {4, 6}, {8, 9}}), 3},
      {"a keyframe just after the start", pieces_at({{0, 2}, {1.999, 4}}), 1},
      {"the first start between keyframes", pieces_at({{1, 2}, {2, 4}}), 0},
      {"a piece of a few frames", pieces_at({{0, 2}, {2, 2.1}, {2.1, 4}}), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pieces_on_keyframes(c.pieces, keyframes), c.taken) << c.name;
  }
  EXPECT_EQ(pieces_on_keyframes(pieces_at({{0, 2}, {2, 4}}), {}), 0U);
  // Each cut time lies just before its keyframe.
  const SegmentLayout layout =
      plan_segments(pieces_at({{2, 4}, {4, 6}, {8, 9}}), PassSource::Video);
  ASSERT_EQ(layout.cut_times.size(), 3U);
  EXPECT_NEAR(layout.cut_times[0], 2.0, 0.0025);
  EXPECT_LT(layout.cut_times[0], 2.0);
  EXPECT_LT(layout.cut_times[2], 6.0);
}

class SegmentCutTest : public ::testing::Test {
 protected:
  QString folder(const QString& name) {
    const QString path = work_.filePath(name);
    QDir().mkpath(path);
    return path;
  }
  static QStringList files_in(const QString& path) {
    return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  ScopedEnv dir_{"FFMPEG_DIR", std::nullopt};
  QTemporaryDir work_;
};

// One pass over a 10-second MP3 into a folder with a percent sign: pieces
// and gaps where planned, the tail shorter than the frame it would start
// in skipped as the single cut skips it, and nothing else left.
TEST_F(SegmentCutTest, WritesEachPieceWhereItIsPlannedAndNothingElse) {
  const QString out = folder(QStringLiteral("at 100%d"));
  const QString source = test_media("sine_10s.mp3");
  const double end = probe_seconds_for_test(source);
  std::vector<GroupPiece> pieces = pieces_at({{0, 2}, {2.5, 4}, {4, 7}}, out);
  pieces.push_back({out + "/tail.mp3", end - 0.005, end});
  ASSERT_EQ(pieces_in_one_pass(pieces), 4U);

  const std::optional<SegmentCutOutcome> outcome =
      run_ffmpeg_segment_cut(source, pieces, PassSource::Audio);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->input_stream_kinds, QStringList{"Audio"});
  ASSERT_EQ(outcome->results.size(), 4U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome->results[i], CutResult::Written);
    EXPECT_NEAR(decoded_seconds_for_test(pieces[i].target), pieces[i].end - pieces[i].start,
                1152.0 / 44100.0 + 1e-6)
        << i;
  }
  EXPECT_EQ(outcome->results[3], CutResult::SkippedTooShort);
  EXPECT_EQ(files_in(out), (QStringList{"p1.mp3", "p2.mp3", "p3.mp3"}));
}

// A tail of a frame or so: whatever the pass decides is what a single cut of
// the same range decides; where the codec leaves a doubt (AAC and PCM may
// take one packet more, Opus and Vorbis a pre-roll packet), the piece is
// left to that cut. MP3 tails are all decided in the pass.
TEST_F(SegmentCutTest, TinyTailsAreDecidedAsTheSingleCutDecidesThem) {
  const struct {
    const char* media;
    bool pass_decides_all;
  } sources[] = {{"sine_5s.mp3", true},
                 {"noise_3s.m4a", false},
                 {"sine_5s.wav", false},
                 {"sine_5s.opus", false},
                 {"sine_5s.ogg", false}};
  for (const auto& source : sources) {
    const QString path = test_media(source.media);
    const QString extension = QFileInfo(path).suffix();
    const double end = probe_seconds_for_test(path);
    for (const double tail : {0.004, 0.02, 0.03, 0.05, 0.08}) {
      SCOPED_TRACE(QStringLiteral("%1, tail %2").arg(source.media).arg(tail).toStdString());
      const QString name = QStringLiteral("%1-%2").arg(extension).arg(tail * 1000);
      const QString pass_out = folder(name + "-pass");
      const std::vector<GroupPiece> pieces = {{pass_out + "/body." + extension, 0.0, end - tail},
                                              {pass_out + "/tail." + extension, end - tail, end}};
      ASSERT_EQ(pieces_in_one_pass(pieces), 2U);
      const std::optional<SegmentCutOutcome> outcome =
          run_ffmpeg_segment_cut(path, pieces, PassSource::Audio);
      ASSERT_TRUE(outcome.has_value());
      ASSERT_EQ(outcome->results.size(), 2U);
      const CutResult single =
          run_ffmpeg_cut(path, folder(name + "-single") + "/tail." + extension, end - tail, end);
      if (outcome->results[1]) {
        EXPECT_EQ(*outcome->results[1], single);
      } else {
        EXPECT_FALSE(source.pass_decides_all);
      }
    }
  }
}

// A failed pass, or one whose segments are not where planned, leaves nothing
// for the caller to cut one by one; a source with more than sound leaves
// nothing and says so.
TEST_F(SegmentCutTest, FailureOrVideoLeavesNothing) {
  const QString out = folder(QStringLiteral("fails"));
  {
    testing::FakeTools tools;
    tools.set_default("ffmpeg", testing::FakeCall().exits(1).errors("boom").writes("half"));
    EXPECT_FALSE(run_ffmpeg_segment_cut(test_media("sine_10s.mp3"),
                                        pieces_at({{0, 2}, {2, 4}}, out), PassSource::Audio)
                     .has_value());
  }
  EXPECT_EQ(files_in(out), QStringList());

  const std::vector<GroupPiece> video_pieces{{out + "/v1.mp4", 0, 1}, {out + "/v2.mp4", 1, 2}};
  const std::optional<SegmentCutOutcome> video =
      run_ffmpeg_segment_cut(test_media("av_3s.mp4"), video_pieces, PassSource::Audio);
  ASSERT_TRUE(video.has_value());
  EXPECT_TRUE(video->results.empty());
  EXPECT_TRUE(video->input_stream_kinds.contains(QStringLiteral("Video")));
  EXPECT_EQ(files_in(out), QStringList());
}

}  // namespace
}  // namespace mediasplit
