// Tests finding cue files, planning from timed cues and text lines, and the log it writes.
#include "plan/subtitle_method.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "media/time_values.h"
#include "media/user_error.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The whole text is compared, punctuation included. The planner must give it as a UserError, and
// the estimate must append it to its log line.
const QString kNoCueFile = QStringLiteral(
    "未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，或将同名文件放到媒体文件旁边");
// Expected for `cues.ass`, from the planner as an error and from the estimate as the reason in its
// log line.
const QString kUnsupported = QStringLiteral("暂仅支持 .srt / .vtt / .lrc 字幕文件");

// Runs `call` and returns the UserError's message ("" when nothing was thrown).
template <typename Call>
QString user_error_of(Call&& call) {
  // Only UserError is caught. Another exception type leaves the helper and fails the running test,
  // so it can't pass for an expected message.
  try {
    call();
  } catch (const UserError& error) {
    return error.message();
  }
  return {};
}

// The doubles and the label go in unchanged, so a test that compares whole segments must give
// times already clamped and rounded to six decimals.
Segment seg(double start, double end, const QString& label) { return Segment{start, end, label}; }

// --- Pure path rules ---------------------------------------------------------

TEST(CleanSegmentFileField, RemovesBlanksThenQuotesAroundThePath) {
  // The order of the steps shows in the rows: outer blanks go first, then the surrounding quotes,
  // and nothing is trimmed after that. So `" /m/x.srt"` keeps its inner blank. The ideographic
  // space U+3000 and the no-break space U+00A0 count as blanks too, and quotes in the middle of a
  // name stay.
  const struct {
    QString field;
    QString expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"/m/cues.srt", "/m/cues.srt"},
      {"  /m/cues.srt\t", "/m/cues.srt"},
      {"\"/m/a b.srt\"", "/m/a b.srt"},
      {"  \"C:\\m\\a b.srt\"  ", "C:\\m\\a b.srt"},
      {"\"\"", ""},
      {"\u3000/m/全角.txt\u00a0", "/m/全角.txt"},
      // Blanks inside the quotes belong to the path.
      {"\" /m/x.srt\"", " /m/x.srt"},
      {"/m/say \"hi\".srt", "/m/say \"hi\".srt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_clean_segment_file_field(c.field), c.expected) << c.field.toStdString();
  }
}

// Dots that lead a file name start no extension: `.hidden` and `..mp3` stay whole, while `..a.mp3`
// loses only `.mp3`. A bare final dot is removed, and a dot in a folder name is never used. For
// `C:.mp4` on Windows the name begins after the colon, so its dot is a leading one.
TEST(SidecarCandidates, ReplaceOnlyTheLastExtensionOfTheFileName) {
  const struct {
    QString media;
    PlatformStyle style;
    QString stem;  // candidates are stem + .srt/.vtt/.lrc/.txt
  } cases[] = {
      {"/m/talk.part1.mp4", PlatformStyle::Posix, "/m/talk.part1"},
      {"/m/talk.MP4", PlatformStyle::Posix, "/m/talk"},
      {"/m/talk", PlatformStyle::Posix, "/m/talk"},
      {"/m.d/talk", PlatformStyle::Posix, "/m.d/talk"},
      {"/m/.hidden", PlatformStyle::Posix, "/m/.hidden"},
      {"/m/..mp3", PlatformStyle::Posix, "/m/..mp3"},
      {"/m/..a.mp3", PlatformStyle::Posix, "/m/..a"},
      {"/m/talk.", PlatformStyle::Posix, "/m/talk"},
      {"relative.mp3", PlatformStyle::Posix, "relative"},
      // A backslash is an ordinary character of a POSIX file name ...
      {"/m/a.b\\talk", PlatformStyle::Posix, "/m/a"},
      // ... but a separator on Windows, as is the colon of a drive.
      {"C:\\m.d\\talk", PlatformStyle::Windows, "C:\\m.d\\talk"},
      {"C:\\m\\talk.part1.MP4", PlatformStyle::Windows, "C:\\m\\talk.part1"},
      {"C:/m.d/.mp4", PlatformStyle::Windows, "C:/m.d/.mp4"},
      {"C:.mp4", PlatformStyle::Windows, "C:.mp4"},
      {"C:a.mp4", PlatformStyle::Windows, "C:a"},
  };
  for (const auto& c : cases) {
    // List equality checks the order as well. The timed formats stand before `.txt`, which is the
    // preference the tests on disk expect.
    EXPECT_EQ(_sidecar_candidates(c.media, c.style),
              QStringList({c.stem + ".srt", c.stem + ".vtt", c.stem + ".lrc", c.stem + ".txt"}))
        << c.media.toStdString();
  }
}

// The same extension rules hold as for sidecars: `.txt` alone is a name without an extension, and
// a `.txt` ending on a folder says nothing about the file inside it. Only the last extension
// decides, so `lines.txt.srt` is not plain text.
TEST(PlainTextCueFile, OnlyATxtExtensionInAnyCaseIsPlainText) {
  const struct {
    QString path;
    PlatformStyle style;
    bool plain;
  } cases[] = {
      {"/m/lines.txt", PlatformStyle::Posix, true},
      {"/m/lines.TXT", PlatformStyle::Posix, true},
      {"/m/lines.Txt", PlatformStyle::Posix, true},
      {"/m/lines.srt", PlatformStyle::Posix, false},
      {"/m/lines.SRT", PlatformStyle::Posix, false},
      {"/m/lines.txt.srt", PlatformStyle::Posix, false},
      {"/m/.txt", PlatformStyle::Posix, false},
      {"/m.txt/lines", PlatformStyle::Posix, false},
      {"C:\\m.txt\\lines", PlatformStyle::Windows, false},
      {"C:\\m\\lines.TXT", PlatformStyle::Windows, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_is_plain_text_cue_file(c.path, c.style), c.plain) << c.path.toStdString();
  }
}

// The style is an argument, so both rules are tested on any platform. Posix keeps `a\talk.mp3` as
// one name, while Windows splits at either slash, even when a path mixes them.
TEST(PathFileName, LastComponentPerPlatform) {
  EXPECT_EQ(_path_file_name("/m/a b/talk.mp3", PlatformStyle::Posix), "talk.mp3");
  EXPECT_EQ(_path_file_name("/m/a\\talk.mp3", PlatformStyle::Posix), "a\\talk.mp3");
  EXPECT_EQ(_path_file_name("D:\\m\\talk.mp3", PlatformStyle::Windows), "talk.mp3");
  EXPECT_EQ(_path_file_name("D:/m\\x/talk.mp3", PlatformStyle::Windows), "talk.mp3");
  EXPECT_EQ(_path_file_name("talk.mp3", PlatformStyle::Windows), "talk.mp3");
}

// --- Timed cues to a plan (pure) ---------------------------------------------

TEST(PlanFromTimedCues, ClampsToTheMediumAndDropsWhatLiesBeyondIt) {
  // With a duration of 100 s, the start -2.0 becomes 0 and the end 105 becomes 100. What is left
  // after clamping decides the rest: 99.9999995 leaves 0.0000005 s and is dropped, 99.999998
  // leaves 0.000002 s and is kept.
  const std::vector<SubtitleItem> cues = {
      {-2.0, 3.0, "starts before zero"},
      {95.0, 105.0, "runs past the end"},
      {100.0, 103.0, "starts at the end"},
      {120.0, 130.0, "beyond the end"},
      {99.9999995, 101.0, "keeps only half a microsecond"},
      {99.999998, 101.0, "keeps two microseconds"},
  };
  EXPECT_THAT(
      _plan_from_timed_cues(cues, 100.0),
      ElementsAre(seg(0.0, 3.0, "starts before zero"), seg(95.0, 100.0, "runs past the end"),
                  seg(99.999998, 100.0, "keeps two microseconds")));
}

TEST(PlanFromTimedCues, KeepsFileOrderOverlapsAndLabelsTrimmed) {
  // The readers keep file order; the plan must neither sort nor merge.
  const std::vector<SubtitleItem> cues = {
      {5.0, 8.0, "  second in time  "},
      {1.0, 6.0, "\u3000first in time"},
      {1.0, 6.0, "first in time"},
  };
  // The last two cues are equal once their labels are trimmed, and both must remain: duplicates
  // are separate pieces.
  EXPECT_THAT(_plan_from_timed_cues(cues, 10.0),
              ElementsAre(seg(5.0, 8.0, "second in time"), seg(1.0, 6.0, "first in time"),
                          seg(1.0, 6.0, "first in time")));
}

TEST(PlanFromTimedCues, RoundsTimesToSixDecimals) {
  // 1.23456789 becomes 1.234568 and 2.0000004 becomes 2.0. The second cue ends at 20, beyond the
  // medium, so its end comes from the duration 9.8765432.
  const std::vector<Segment> plan =
      _plan_from_timed_cues({{1.23456789, 2.0000004, "a"}, {3.1000005, 20.0, "b"}}, 9.8765432);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], seg(1.234568, 2.0, "a"));
  // The clamped end (the duration) is rounded as well.
  EXPECT_EQ(plan[1].end, 9.876543);
  // 3.1000005 lies halfway between two six-decimal values, so its binary form decides the
  // direction. The expectation therefore uses the shared rounding function instead of a literal.
  EXPECT_EQ(plan[1].start, round_to_6_decimals(3.1000005));
}

// The two causes have separate messages: no cue was given at all, or each cue was dropped by the
// clamping.
TEST(PlanFromTimedCues, FailsWithoutCuesOrWhenAllLieBeyondTheEnd) {
  EXPECT_EQ(user_error_of([] { _plan_from_timed_cues({}, 10.0); }),
            QStringLiteral("字幕文件没有解析出可用片段"));
  EXPECT_EQ(
      user_error_of([] {
        // One cue starts exactly at the end, one lies beyond it, and one would keep only half a
        // microsecond. The last shows that a sliver doesn't count as a usable piece.
        _plan_from_timed_cues({{10.0, 12.0, "a"}, {11.0, 11.5, "b"}, {9.9999995, 13.0, "c"}}, 10.0);
      }),
      QStringLiteral("字幕时间全部超出媒体时长，无法分割"));
}

// --- Cue files on disk -----------------------------------------------------------

class CueFolder : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without a valid
  // folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Only builds the path. The file need not exist, which the tests use for `missing.srt`.
  QString path(const QString& name) const { return dir_.filePath(name); }

  // The tests use the returned value as the file's path, both as the field's text and as the
  // expected result.
  QString write(const QString& name, const QByteArray& content) const {
    return testing::write_file(path(name), content);
  }

  // A medium that the timed plan never opens: only its name matters.
  QString medium(const QString& name) const { return write(name, "not really media"); }

  QStringList log_;
  // The lambda holds `this` and appends to `log_`, so `log_` shows the lines in the order they
  // were posted. Each test has its own fixture object and starts with an empty log.
  LogSink sink_ = [this](const QString& line) { log_ << line; };
  QTemporaryDir dir_;
};

// Cues at 1.0-2.5 s and 3.0-4.0 s. The blanks around "Hello" must be gone from the label, and the
// second text checks that UTF-8 survives the reading.
constexpr char kTwoCuesSrt[] =
    "1\n00:00:01,000 --> 00:00:02,500\n  Hello  \n\n"
    "2\n00:00:03,000 --> 00:00:04,000\n你好\n";

// The files are added in rising order of preference and none is removed, so each new check shows
// that the newcomer beats those already there.
TEST_F(CueFolder, SidecarPrefersTimedFilesOverPlainText) {
  const QString talk = medium("talk.part1.mp4");
  EXPECT_EQ(_find_sidecar_subtitle_source(talk), std::nullopt);

  write("talk.part1.txt", "line\n");
  write("talk.srt", kTwoCuesSrt);  // not the sidecar: only the last extension is replaced
  EXPECT_EQ(_find_sidecar_subtitle_source(talk), path("talk.part1.txt"));

  write("talk.part1.lrc", "[00:01.00]x\n");
  EXPECT_EQ(_find_sidecar_subtitle_source(talk), path("talk.part1.lrc"));

  write("talk.part1.srt", kTwoCuesSrt);
  EXPECT_EQ(_find_sidecar_subtitle_source(talk), path("talk.part1.srt"));
}

TEST_F(CueFolder, SidecarSkipsAFolderOfThatName) {
  const QString talk = medium("talk.mp4");
  // This folder has the name of the first candidate. A lookup that asked only whether the path
  // exists would return it instead of going on to `.vtt`.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("talk.srt"));
  write("talk.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nx\n");
  EXPECT_EQ(_find_sidecar_subtitle_source(talk), path("talk.vtt"));
}

TEST_F(CueFolder, ChosenFileServesEveryMediumWhateverItsName) {
  const QString chosen = write("chosen cues.srt", kTwoCuesSrt);
  const QString a = medium("a.mp3");
  const QString b = medium("b.mp4");
  write("b.srt", kTwoCuesSrt);  // the chosen file wins over b's own sidecar
  // All four spellings clean to the same path. `a.mp3` has no sidecar and `b.mp4` has one, so the
  // result can't come from the sidecar lookup in either case.
  for (const QString& field :
       {chosen, "  " + chosen + " ", "\"" + chosen + "\"", " \"" + chosen + "\"\t"}) {
    EXPECT_EQ(_resolve_segment_file(a, field), chosen) << field.toStdString();
    EXPECT_EQ(_resolve_segment_file(b, field), chosen) << field.toStdString();
  }
}

TEST_F(CueFolder, UnusableFieldFallsBackToTheSidecarSilently) {
  const QString talk = medium("talk.mp3");
  const QString sidecar = write("talk.txt", "one\n");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.srt"));
  // The first three fields are empty after cleaning, the fourth names no file, and the last two
  // name folders. None of them may raise an error while a sidecar exists.
  for (const QString& field : {QString(), QStringLiteral("   "), QStringLiteral("\"\""),
                               path("missing.srt"), path("folder.srt"), dir_.path()}) {
    EXPECT_EQ(_resolve_segment_file(talk, field), sidecar) << field.toStdString();
  }
}

TEST_F(CueFolder, NoCueFileAtAllFails) {
  const QString talk = medium("talk.mp3");
  // Neither the field nor the folder offers a file here. The message is the general one and
  // doesn't name the missing path.
  EXPECT_EQ(user_error_of([&] { _resolve_segment_file(talk, path("missing.srt")); }), kNoCueFile);
  EXPECT_EQ(user_error_of([&] { plan_subtitle_segments(talk, 10.0, {}, sink_); }), kNoCueFile);
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(CueFolder, TimedPlanLogsItsLineBeforeReturning) {
  const QString talk = medium("讲座 1.mp3");
  const QString chosen = write("讲座 1.SRT", kTwoCuesSrt);  // SubRip in capitals is still SubRip
  // The duration of 3.5 s cuts the second cue, which runs from 3.0 to 4.0 s in the file, so the
  // result shows that the clamping is applied on this path too.
  const std::vector<Segment> plan = plan_subtitle_segments(talk, 3.5, chosen, sink_);
  EXPECT_THAT(plan, ElementsAre(seg(1.0, 2.5, "Hello"), seg(3.0, 3.5, "你好")));
  // The line gives bare file names without folders, and its count is that of the planned pieces.
  EXPECT_THAT(
      log_,
      ElementsAre(QStringLiteral("[字幕分割-直接时间轴] 讲座 1.mp3 使用: 讲座 1.SRT，共 2 段")));
}

TEST_F(CueFolder, TimedPlanFailuresPostNoLogLine) {
  const QString talk = medium("talk.mp3");
  const QString empty_srt = write("empty.srt", "no cues here\n");
  const QString late_srt = write("late.srt", kTwoCuesSrt);
  // The content is valid SubRip, so the rejection rests on the extension alone.
  const QString other = write("cues.ass", kTwoCuesSrt);
  EXPECT_EQ(user_error_of([&] { plan_subtitle_segments(talk, 10.0, empty_srt, sink_); }),
            QStringLiteral("字幕文件没有解析出可用片段"));
  // The first cue starts at 1.0 s, after the end of a 0.9 s medium, so the file reads well but
  // nothing is left to plan.
  EXPECT_EQ(user_error_of([&] { plan_subtitle_segments(talk, 0.9, late_srt, sink_); }),
            QStringLiteral("字幕时间全部超出媒体时长，无法分割"));
  EXPECT_EQ(user_error_of([&] { plan_subtitle_segments(talk, 10.0, other, sink_); }), kUnsupported);
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(CueFolder, FileNamesWithPercentSignsAppearVerbatimInTheLog) {
  // The names contain Qt's own place markers. Chained `arg` calls would replace a `%2` that came
  // in with an earlier name, so the names have to be inserted in one step or by joining strings.
  const QString talk = medium("%2 %1.mp3");
  const QString cues = write("%3.srt", kTwoCuesSrt);
  plan_subtitle_segments(talk, 10.0, cues, sink_);
  EXPECT_THAT(log_,
              ElementsAre(QStringLiteral("[字幕分割-直接时间轴] %2 %1.mp3 使用: %3.srt，共 2 段")));
}

TEST_F(CueFolder, EstimateCountsLinesOrEveryCue) {
  const QString talk = medium("talk.mp3");
  QByteArray twelve_lines;
  for (int i = 1; i <= 12; ++i) {
    // Each line is followed by an empty one, so a count of all lines would give more than 12.
    twelve_lines += "line " + QByteArray::number(i) + "\n\n";
  }
  // The estimate never goes below 1: blank text and a file without cues count as one piece, though
  // the planner fails on both.
  const struct {
    QString name;
    QByteArray content;
    int count;
  } cases[] = {
      {"twelve.txt", twelve_lines, 12},
      {"twelve.TXT", twelve_lines, 12},
      {"empty.txt", "  \n\t\n", 1},
      // A duration plays no part: cues beyond any medium's end are counted.
      {"two.srt", kTwoCuesSrt, 2},
      {"none.srt", "garbage\n", 1},
      {"three.lrc", "[00:01.00]a\n[00:02.00]b\n[59:00.00]c\n", 3},
      // A line that ends where it starts is no cue: only the second counts.
      {"same_time.lrc", "[00:05.00]a\n[00:05.00]b\n", 1},
  };
  for (const auto& c : cases) {
    const QString cue_file = write(c.name, c.content);
    EXPECT_EQ(estimate_subtitle_pieces(talk, cue_file, sink_), c.count) << c.name.toStdString();
  }
  // Even the files that fell back to 1 post no line. Only a failure to find or accept a cue file
  // is logged, as the next test shows.
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(CueFolder, EstimateCountsOneAndLogsWhyWhenItCannotCount) {
  const QString talk = medium("talk.mp3");
  const QString other = write("cues.ass", kTwoCuesSrt);
  EXPECT_EQ(estimate_subtitle_pieces(talk, {}, sink_), 1);
  EXPECT_EQ(estimate_subtitle_pieces(talk, other, sink_), 1);
  // Each line holds the medium's name and then the message of the error that the planner would
  // throw, in the order of the two calls.
  EXPECT_THAT(log_, ElementsAre("[字幕预估失败] talk.mp3: " + kNoCueFile,
                                "[字幕预估失败] talk.mp3: " + kUnsupported));
}

TEST_F(CueFolder, AnEmptyLogSinkIsAllowed) {
  const QString talk = medium("talk.mp3");
  const QString cues = write("cues.srt", kTwoCuesSrt);
  // The first call reaches the success line and the second the failure line, so both places that
  // log run without a sink.
  EXPECT_EQ(plan_subtitle_segments(talk, 10.0, cues, LogSink{}).size(), 2u);
  EXPECT_EQ(estimate_subtitle_pieces(talk, path("missing.srt"), LogSink{}), 1);
}

// --- Plain text aligned to speech (real ffmpeg) ------------------------------

// Four 1 s tone bursts separated by 1.5 s of silence: speech with clear
// pauses (silence must be the larger part, the detector's threshold follows
// the median frame).
QString speech_like_medium() {
  // `lt(mod(t,2.5),1)` is 1 during the first second of every 2.5 s, which puts the bursts at 0-1,
  // 2.5-3.5, 5-6 and 7.5-8.5 s. The commas inside the expression are escaped because a bare comma
  // separates filters in ffmpeg.
  return testing::test_media(
      "bursts_4x1s_10s.wav",
      {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac",
       "1"});
}

TEST_F(CueFolder, TextPlanAlignsOnePiecePerLineAndLogsTheCount) {
  const QString source = speech_like_medium();
  const QString talk = path("talk.wav");
  // The sound is copied into the test's own folder so that `talk.txt` lies beside it and is found
  // as its sidecar, with the field left empty.
  ASSERT_TRUE(QFile::copy(source, talk));
  write("talk.txt", "第一句\n\nsecond line\n  third line  \nfourth\nfifth and last\n");

  const std::vector<Segment> plan = plan_subtitle_segments(talk, 10.0, {}, sink_);

  ASSERT_EQ(plan.size(), 5u);
  const QStringList lines = {"第一句", "second line", "third line", "fourth", "fifth and last"};
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].label, lines[static_cast<qsizetype>(i)]);
    EXPECT_LT(plan[i].start, plan[i].end);
    // Rounding a value again must not change it, which proves it was rounded already without
    // fixing the exact time the aligner chose.
    EXPECT_EQ(plan[i].start, round_to_6_decimals(plan[i].start));
    EXPECT_EQ(plan[i].end, round_to_6_decimals(plan[i].end));
  }
  // Aligned to the bursts, not shared out evenly over the 10 s: the last line
  // ends with the last burst at 8.5 s, the second starts in the first burst.
  EXPECT_NEAR(plan.back().end, 8.5, 0.1);
  // Five lines shared evenly over 10 s would start the second at 2.0 s and end the last at 10 s,
  // so these two limits tell the alignment from an even split.
  EXPECT_LT(plan[1].start, 1.0);
  EXPECT_THAT(
      log_, ElementsAre(QStringLiteral("[字幕分割-TXT停顿对齐] talk.wav 使用: talk.txt，共 5 段")));
}

TEST_F(CueFolder, ChosenTextInCapitalsIsAlignedNotReadAsTimed) {
  const QString source = speech_like_medium();
  const QString talk = path("talk.wav");
  ASSERT_TRUE(QFile::copy(source, talk));
  const QString chosen = write("LINES.TXT", "one\ntwo\n");
  // The quotes are cleaned before the extension is examined. Otherwise the name would end in a
  // quote and not in `.TXT`.
  const std::vector<Segment> plan = plan_subtitle_segments(talk, 10.0, "\"" + chosen + "\"", sink_);
  EXPECT_EQ(plan.size(), 2u);
  EXPECT_THAT(
      log_,
      ElementsAre(QStringLiteral("[字幕分割-TXT停顿对齐] talk.wav 使用: LINES.TXT，共 2 段")));
}

TEST_F(CueFolder, EmptyTextFileFailsThePlan) {
  const QString talk = medium("talk.mp3");
  const QString empty = write("empty.txt", "\n \n");
  // `talk.mp3` holds no real sound, yet the error must be the one about the text: the lines are
  // checked before a failure to decode the medium can show.
  EXPECT_EQ(user_error_of([&] { plan_subtitle_segments(talk, 10.0, empty, sink_); }),
            QStringLiteral("TXT 文件没有可用的非空行"));
  EXPECT_THAT(log_, IsEmpty());
}

}  // namespace
}  // namespace mediasplit
