// mediasplit-cli --plan: the real binary on generated media.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/fake_tools.h"
#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::run_cli;
using testing::speech_like_medium;
using testing::wav_seconds;

// Runs the real binary with --plan on generated media and reads back the JSON lines it prints, one
// for each file it plans. The fixture supplies a temporary folder, media and cue files are put
// into it, run_cli captures both streams, json_lines parses standard output, and expect_pieces
// compares the boundaries of time-based plans. Together the tests fix which files get a line, in
// what order, what an error looks like, and that logs stay away from the JSON.
struct Piece {
  double start;
  double end;
};

// A line that doesn't parse is recorded as a failure and still adds an empty object, so positions
// in the list keep matching the lines printed. A log line that strays onto standard output is
// therefore caught by any test that calls this.
QList<QJsonObject> json_lines(const CliResult& result) {
  QList<QJsonObject> objects;
  for (const QString& line : result.out_lines) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects.append(document.object());
  }
  return objects;
}

// For time-based plans only, since it expects a null label on each piece. The ASSERT on the size
// leaves just this helper, which is enough to keep expected[i] within bounds.
void expect_pieces(const QJsonObject& plan, const std::vector<Piece>& expected) {
  const QJsonArray segments = plan.value("segments").toArray();
  ASSERT_EQ(segments.size(), static_cast<qsizetype>(expected.size()))
      << QJsonDocument(plan).toJson().toStdString();
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QJsonObject segment = segments[i].toObject();
    // The plan's rounded values, exactly.
    EXPECT_EQ(segment.value("start").toDouble(), expected[i].start) << "piece " << i + 1;
    EXPECT_EQ(segment.value("end").toDouble(), expected[i].end) << "piece " << i + 1;
    EXPECT_TRUE(segment.value("label").isNull());
  }
}

class CliPlan : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(CliPlan, TimeBasedMethodsPrintTheirRoundedPlans) {
  const QString ten = copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  const QString forty = copy_medium(wav_seconds("40"), dir_.path(), "forty.wav");
  const QString twenty_five = copy_medium(wav_seconds("25"), dir_.path(), "quarter.wav");
  struct Case {
    QStringList args;
    QString file;
    std::vector<Piece> pieces;
  };
  // Boundaries are rounded to six decimals, so 10 s in three parts gives 3.333333 and 6.666667. A
  // part count of -5 gives one whole piece. For 25 s cut every 10 s, --no-keep-last drops the 5 s
  // remainder. The random lengths are repeatable between runs: 13.556152, 9.928289, 6.425142 and
  // 9.672788 s all lie between 5 and 15, and about 0.42 s is left over. The last case gives no
  // limits and expects the same cuts, so it fixes the defaults as well.
  const std::vector<Case> cases = {
      {{"--parts", "3"}, ten, {{0.0, 3.333333}, {3.333333, 6.666667}, {6.666667, 10.0}}},
      {{"-m", "equal_parts"}, ten, {{0.0, 5.0}, {5.0, 10.0}}},
      {{"-m", "equal_parts", "--parts", "-5"}, ten, {{0.0, 10.0}}},
      {{"-m", "fixed_seconds", "--seconds", "10"},
       twenty_five,
       {{0.0, 10.0}, {10.0, 20.0}, {20.0, 25.0}}},
      {{"-m", "fixed_seconds", "--no-keep-last"}, twenty_five, {{0.0, 10.0}, {10.0, 20.0}}},
      {{"-m", "random_seconds", "--min", "5", "--max", "15"},
       forty,
       {{0.0, 13.556152},
        {13.556152, 23.484441},
        {23.484441, 29.909583},
        {29.909583, 39.582371},
        {39.582371, 40.0}}},
      {{"-m", "random_seconds", "--no-keep-last"},
       forty,
       {{0.0, 13.556152}, {13.556152, 23.484441}, {23.484441, 29.909583}, {29.909583, 39.582371}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult result = run_cli(QStringList{"--plan"} + c.args + QStringList{c.file});
    EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QList<QJsonObject> plans = json_lines(result);
    // Without this check an empty output would make plans[0] an access outside the list.
    ASSERT_EQ(plans.size(), 1);
    expect_pieces(plans[0], c.pieces);
  }
}

TEST_F(CliPlan, EachMediumOneLineInSourceOrderWithOutputFolderAndTargets) {
  copy_medium(wav_seconds("10"), dir_.path(), "b.wav");
  copy_medium(wav_seconds("25"), dir_.path(), "a.wav");
  testing::write_text_file(path("notes.txt"), "not a medium");
  const QString out = path("out");

  // Relative paths, as given, from the working folder; a folder is expanded.
  const CliResult result =
      run_cli({"--plan", "--parts", "2", "-o", "out", "b.wav", "notes.txt", "a.wav", "./b.wav"},
              dir_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  const QList<QJsonObject> plans = json_lines(result);
  // Four names give two plans: notes.txt is no medium and "./b.wav" repeats the first. The names
  // are passed in reverse alphabetical order, so sorting them would swap the two lines checked
  // next.
  ASSERT_EQ(plans.size(), 2) << result.out.toStdString();
  EXPECT_EQ(plans[0].value("file").toString(), "b.wav");
  EXPECT_EQ(plans[1].value("file").toString(), "a.wav");
  // The duration is measured by a probe of the file, so it gets a small tolerance, unlike the
  // rounded boundaries of the pieces.
  EXPECT_NEAR(plans[0].value("duration").toDouble(), 10.0, 1e-6);
  EXPECT_NEAR(plans[1].value("duration").toDouble(), 25.0, 1e-6);
  const QString split_output = QDir(out).filePath("split_output");
  // The folder given with -o isn't used directly; the pieces go into a "split_output" folder
  // inside it.
  EXPECT_EQ(plans[0].value("output_dir").toString(), split_output);
  const QJsonArray segments = plans[1].value("segments").toArray();
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].toObject().value("target").toString(),
            QDir(split_output).filePath("a_part1.wav"));
  EXPECT_EQ(segments[1].toObject().value("target").toString(),
            QDir(split_output).filePath("a_part2.wav"));
  // Planning creates nothing.
  EXPECT_FALSE(QFileInfo::exists(out));
  // Without -o this would be the folder beside the source, so it must not appear either.
  EXPECT_FALSE(QFileInfo::exists(path("split_output")));
}

TEST_F(CliPlan, OnlyFirstShowsTheCopyOfAShortFileAndOnePieceOfALongOne) {
  copy_medium(wav_seconds("9.5"), dir_.path(), "short.wav");
  copy_medium(wav_seconds("25"), dir_.path(), "long.wav");
  // No --seconds is given, so the default of 10 applies: 9.5 s is too short for one cut and
  // becomes a copy, while 25 s yields the piece from 0 to 10.
  const CliResult result = run_cli(
      {"--plan", "-m", "fixed_seconds", "--only-first", path("short.wav"), path("long.wav")});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  const QList<QJsonObject> plans = json_lines(result);
  ASSERT_EQ(plans.size(), 2);
  const QString split_output = path("split_output");

  const QJsonArray copy = plans[0].value("segments").toArray();
  ASSERT_EQ(copy.size(), 1);
  EXPECT_TRUE(copy[0].toObject().value("copy").toBool());
  EXPECT_EQ(copy[0].toObject().value("target").toString(),
            QDir(split_output).filePath("short.wav"));

  const QJsonArray first = plans[1].value("segments").toArray();
  ASSERT_EQ(first.size(), 1);
  EXPECT_FALSE(first[0].toObject().contains("copy"));
  EXPECT_EQ(first[0].toObject().value("end").toDouble(), 10.0);
  // A single first piece keeps the source's own name, without the "_part1" that numbered pieces
  // get.
  EXPECT_EQ(first[0].toObject().value("target").toString(),
            QDir(split_output).filePath("long.wav"));
}

TEST_F(CliPlan, SubtitleItemsFromATimedCueFileAreLabelledAndNamedAfterTheirText) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  // The SRT times become seconds, so 00:00:03,500 is 3.5. The half second between the cues, 3.5 to
  // 4.0, belongs to no piece. The second cue's text checks that non-ASCII labels survive both in
  // the JSON and in the file name.
  testing::write_text_file(path("cues.srt"),
                           "1\n00:00:01,000 --> 00:00:03,500\nFirst line\n\n"
                           "2\n00:00:04,000 --> 00:00:06,250\n第二句\n");
  const CliResult result = run_cli(
      {"--plan", "-m", "subtitle_items", "--cue-file", "cues.srt", "talk.wav"}, dir_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  const QList<QJsonObject> plans = json_lines(result);
  ASSERT_EQ(plans.size(), 1);
  const QJsonArray segments = plans[0].value("segments").toArray();
  ASSERT_EQ(segments.size(), 2);
  const QJsonObject first = segments[0].toObject();
  EXPECT_EQ(first.value("start").toDouble(), 1.0);
  EXPECT_EQ(first.value("end").toDouble(), 3.5);
  EXPECT_EQ(first.value("label").toString(), "First line");
  EXPECT_EQ(first.value("target").toString(), path("split_output/First line.wav"));
  EXPECT_EQ(segments[1].toObject().value("label").toString(), "第二句");
  EXPECT_EQ(segments[1].toObject().value("target").toString(), path("split_output/第二句.wav"));
  // The plan's own log line is kept off standard output.
  EXPECT_FALSE(result.out.contains("[字幕分割"));
}

TEST_F(CliPlan, SubtitleItemsFromPlainTextRunTheSpeechAnalysis) {
  copy_medium(speech_like_medium(), dir_.path(), "speech.wav");
  testing::write_text_file(path("speech.txt"), "one\ntwo\nthree\nfour\n");  // the sidecar
  // No --cue-file is passed: speech.txt is found because it lies beside speech.wav and shares its
  // base name. Its lines carry no times, so the cuts have to come from the sound itself.
  const CliResult result = run_cli({"--plan", "-m", "subtitle_items", path("speech.wav")});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  const QList<QJsonObject> plans = json_lines(result);
  ASSERT_EQ(plans.size(), 1);
  const QJsonArray segments = plans[0].value("segments").toArray();
  ASSERT_EQ(segments.size(), 4);
  const QStringList labels = {"one", "two", "three", "four"};
  double previous_end = 0.0;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QJsonObject segment = segments[i].toObject();
    EXPECT_EQ(segment.value("label").toString(), labels[i]);
    EXPECT_LT(segment.value("start").toDouble(), segment.value("end").toDouble());
    // Pieces may touch but not overlap; the 1e-6 allows for rounding of the printed values.
    EXPECT_GE(segment.value("start").toDouble(), previous_end - 1e-6);
    // After the loop this holds the end of the last piece. The bursts start at 0, 2.5, 5 and 7.5 s
    // and last 1 s each, so it should be near 8.5; an even division of the medium would end at 10.
    previous_end = segment.value("end").toDouble();
  }
  // Aligned to the bursts rather than shared out over the 10 s.
  EXPECT_NEAR(previous_end, 8.5, 0.1);
  // The log line names the method that ran, so this shows that the pause alignment was used, and
  // that in plan mode such lines go to standard error.
  EXPECT_TRUE(result.err.contains("[字幕分割-TXT停顿对齐]")) << result.err.toStdString();
}

TEST_F(CliPlan, AFailedPlanIsAnErrorLineInPlaceAndTheStatusIsOne) {
  copy_medium(wav_seconds("10"), dir_.path(), "good.wav");
  testing::write_text_file(path("broken.mp3"), "this is no audio at all");
  copy_medium(wav_seconds("25"), dir_.path(), "later.wav");
  const CliResult result =
      run_cli({"--plan", path("good.wav"), path("broken.mp3"), path("later.wav")});
  EXPECT_EQ(result.exit_code, 1);
  const QList<QJsonObject> plans = json_lines(result);
  // The failure in the middle doesn't stop the run, and its line keeps its place, so line and
  // source can be matched by position.
  ASSERT_EQ(plans.size(), 3);
  EXPECT_TRUE(plans[0].contains("segments"));
  EXPECT_EQ(plans[1].value("file").toString(), path("broken.mp3"));
  EXPECT_FALSE(plans[1].value("error").toString().isEmpty());
  EXPECT_FALSE(plans[1].contains("segments"));
  EXPECT_TRUE(plans[2].contains("segments"));

  // An entry text that is no number fails each file with the reader's message.
  const CliResult unreadable = run_cli({"--plan", "--parts", "2.5", path("good.wav")});
  // The status is 1 and not 2: the option parser accepts "2.5" as text, and it is refused only
  // when the file is planned.
  EXPECT_EQ(unreadable.exit_code, 1);
  const QList<QJsonObject> failed = json_lines(unreadable);
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(failed[0].value("error").toString().contains("2.5"))
      << failed[0].value("error").toString().toStdString();
}

// A named path that doesn't exist, or is no regular file or folder, gets its
// error line and fails the plan; the other files are still planned.
TEST_F(CliPlan, ANamedPathThatYieldsNothingFailsThePlanOfTheRest) {
  copy_medium(wav_seconds("10"), dir_.path(), "good.wav");
  // The pipe is given a media extension, so its name alone wouldn't exclude it. Opening a pipe for
  // reading normally blocks until a writer appears, so it has to be recognised by its type.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.mp3")).constData(), 0600), 0);
  const struct {
    const char* name;
    const char* problem;
  } cases[] = {{"missing.wav", ": no such file or folder"},
               {"pipe.mp3", ": not a regular file or folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad path comes first, which shows that the good file after it is still planned.
    const CliResult result = run_cli({"--plan", path(c.name), path("good.wav")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.contains(path(c.name) + c.problem)) << result.err.toStdString();
    const QList<QJsonObject> plans = json_lines(result);
    // The problem is reported on standard error only; unlike a medium that can't be read, this
    // path gets no JSON line.
    ASSERT_EQ(plans.size(), 1) << result.out.toStdString();
    EXPECT_TRUE(plans[0].contains("segments"));
  }
}

// A hung probe is ended after the limit the command line gave, not the
// default one.
TEST_F(CliPlan, AHungProbeIsEndedAfterTheChildTimeoutGiven) {
  copy_medium(wav_seconds("10"), dir_.path(), "talk.wav");
  testing::FakeTools tools;
  tools.set_default("ffprobe", testing::FakeCall().holds());
  const CliResult result = run_cli({"--plan", "--child-timeout", "2", path("talk.wav")});
  EXPECT_EQ(result.exit_code, 1);
  const QList<QJsonObject> plans = json_lines(result);
  ASSERT_EQ(plans.size(), 1) << result.err.toStdString();
  // run_cli itself waits up to 240 s, so it is the "2 秒" in the message, not the time taken, that
  // shows which limit was applied. The timeout is reported as this file's error, like any other
  // failed plan.
  EXPECT_EQ(plans[0].value("error").toString(), QStringLiteral("ffprobe 无响应（2 秒），已终止"));
}

}  // namespace
}  // namespace mediasplit
