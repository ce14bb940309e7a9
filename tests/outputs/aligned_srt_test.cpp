// Tests the aligned SRT: millisecond times, read-back to the same plan, naming and safe writes.
#include "outputs/aligned_srt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "media/qstring_printer.h"
#include "media/user_error.h"
#include "subtitle/cue_parsers.h"
#include "plan/naming.h"
#include "plan/subtitle_method.h"

namespace mediasplit {
namespace {

Segment line(double start, double end, const char* text) {
  return Segment{start, end, QString::fromUtf8(text)};
}

TEST(SrtTime, MillisecondsRoundedBothWays) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00:00,000"},       {0.03, "00:00:00,030"},
      {2.4, "00:00:02,400"},       {0.0004999, "00:00:00,000"},
      {0.0005001, "00:00:00,001"}, {59.9996, "00:01:00,000"},
      {3723.456, "01:02:03,456"},  {3600.0 * 100 + 0.5, "100:00:00,500"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(srt_time(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
  }
}

TEST(AlignedSrtText, OneNumberedCuePerLine) {
  EXPECT_EQ(aligned_srt_text({line(0.0, 1.23, "第一行"), line(1.23, 2.4, "second, line")}, 10.0),
            QString::fromUtf8("1\n00:00:00,000 --> 00:00:01,230\n第一行\n\n"
                              "2\n00:00:01,230 --> 00:00:02,400\nsecond, line\n\n"));
}

// What the cue file gives back: the plan of timed cues for the same medium.
std::vector<Segment> read_back(const QString& srt, double duration) {
  std::vector<SubtitleItem> cues = parse_srt_text(srt);
  return _plan_from_timed_cues(cues, duration);
}

TEST(AlignedSrtText, ReadBackGivesTheSamePlan) {
  struct Case {
    const char* name;
    std::vector<Segment> lines;
    double duration;
    std::vector<Segment> expected;  // the lines, where a time past the end is that end
  };
  const Case cases[] = {
      // Speech frames of 30 ms: every time is a whole millisecond.
      {"frame_times",
       {line(0.27, 1.35, "a"), line(1.35, 2.46, "b"), line(3.0, 4.02, "c")},
       10.0,
       {line(0.27, 1.35, "a"), line(1.35, 2.46, "b"), line(3.0, 4.02, "c")}},
      // The last line's end counts its whole last frame, past the medium.
      {"end_past_the_medium",
       {line(0.0, 0.99, "a"), line(0.99, 5.04, "b")},
       5.000227,
       {line(0.0, 0.99, "a"), line(0.99, 5.000227, "b")}},
      {"end_just_inside_the_medium",
       {line(4.2, 5.000227, "z")},
       5.000227,
       {line(4.2, 5.000227, "z")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_back(aligned_srt_text(c.lines, c.duration), c.duration), c.expected);
  }
}

// Lines shared out evenly (no speech found) fall between milliseconds: they
// come back within half a millisecond.
TEST(AlignedSrtText, EvenSharesComeBackToTheMillisecond) {
  std::vector<Segment> lines;
  const double duration = 7.0;
  for (int i = 0; i < 3; ++i) {
    lines.push_back(line(i * duration / 3, (i + 1) * duration / 3, "x"));
  }
  const std::vector<Segment> back = read_back(aligned_srt_text(lines, duration), duration);
  ASSERT_EQ(back.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(back[i].start, lines[i].start, 0.0005) << i;
    EXPECT_NEAR(back[i].end, lines[i].end, 0.0005) << i;
  }
  EXPECT_EQ(back.back().end, duration);
}

class AlignedSrtFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  static void touch(const QString& file_path) {
    QFile file(file_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  QTemporaryDir dir_;
};

TEST_F(AlignedSrtFileTest, NameAfterTheMediumReplacingAnOlderRunsFile) {
  TargetReservations targets;
  touch(path(QStringLiteral("talk.aligned.srt")));
  EXPECT_EQ(aligned_srt_target(targets, dir_.path(), QStringLiteral("/in/talk.final.mp3"),
                               QStringLiteral("/in/talk.txt")),
            path(QStringLiteral("talk.final.aligned.srt")));
  EXPECT_EQ(aligned_srt_target(targets, dir_.path(), QStringLiteral("/in/talk.mp3"),
                               QStringLiteral("/in/talk.txt")),
            path(QStringLiteral("talk.aligned.srt")));
  // A second medium of the same stem in this run gets a name of its own.
  EXPECT_EQ(aligned_srt_target(targets, dir_.path(), QStringLiteral("/other/talk.wav"),
                               QStringLiteral("/in/talk.txt")),
            path(QStringLiteral("talk.aligned__copy1.srt")));
}

TEST_F(AlignedSrtFileTest, NeverOverwritesTheCueFileOrTheMedium) {
  // A cue file chosen from the output folder under the very name.
  const QString cue = path(QStringLiteral("talk.aligned.srt"));
  touch(cue);
  TargetReservations targets;
  const QString target =
      aligned_srt_target(targets, dir_.path(), QStringLiteral("/in/talk.mp3"), cue);
  EXPECT_NE(target, cue);
  save_alignment(targets, dir_.path(), QStringLiteral("/in/talk.mp3"), cue, {line(0.0, 1.0, "a")},
                 2.0, [](const QString&) {});
  QFile kept(cue);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

TEST_F(AlignedSrtFileTest, AFailedWriteIsALogLineNotAnError) {
  // The target's place is taken by a folder.
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("talk.aligned.srt")));
  TargetReservations targets;
  QStringList lines;
  save_alignment(targets, dir_.path(), QStringLiteral("/in/talk.mp3"),
                 QStringLiteral("/in/talk.txt"), {line(0.0, 1.0, "a")}, 2.0,
                 [&lines](const QString& text) { lines << text; });
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[对齐字幕失败] talk.mp3: 无法写入对齐字幕 '")))
      << lines[0].toStdString();
}

}  // namespace
}  // namespace mediasplit
