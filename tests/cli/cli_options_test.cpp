// Tests mediasplit-cli's option parsing, defaults, usage errors, source gathering and plan JSON.
#include "cli/cli_options.h"

#include <cmath>
#include <variant>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli/cli_sources.h"
#include "cli/console_output.h"
#include "cli/plan_json.h"

namespace mediasplit {
namespace {

// Checks the steps before any medium is cut: arguments become either options or an early exit,
// paths become a list of sources, and settings texts are anchored at a folder. The formatting of
// the progress bar and of the plan's JSON lines is checked here too. The functions are called
// directly, without starting the binary. parse supplies the program name that a real argument list
// begins with, and parse_ok builds on it for command lines that must succeed. The processor count
// is a parameter, so expected thread counts don't depend on the machine.
ParsedCli parse(QStringList args, int processors = 8) {
  args.prepend(QStringLiteral("/some/where/mediasplit-cli"));
  return parse_cli_options(args, processors);
}

// ASSERT macros can't be used in a function that returns a value, so an unexpected exit is
// recorded as a failure and default options are returned. The calling test then goes on, and its
// later checks may fail as a consequence of that first message.
CliOptions parse_ok(const QStringList& args, int processors = 8) {
  const ParsedCli parsed = parse(args, processors);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    ADD_FAILURE() << "unexpected exit: " << exit->text.toStdString();
    return {};
  }
  return std::get<CliOptions>(parsed);
}

TEST(CliOptions, DefaultsAreTheWindowsInitialControls) {
  const CliOptions options = parse_ok({QStringLiteral("a.mp3")});
  EXPECT_EQ(options.paths, QStringList{QStringLiteral("a.mp3")});
  EXPECT_FALSE(options.recursive);
  EXPECT_FALSE(options.plan);
  // The settings are compared as a whole with a default-constructed SplitSettings, so a default
  // that differs between the command line and the struct fails here, whichever field it is in.
  // With the helper's 8 processors the thread count isn't part of this comparison.
  SplitSettings expected;
  expected.open_folder = false;  // the command line opens nothing unless asked
  EXPECT_EQ(options.settings, expected);
}

TEST(CliOptions, DefaultThreadCountIsFourAtMostAndOneAtLeast) {
  // The processor count is clamped to 1..4: 2 stays 2, 16 becomes 4, and 0 still gives one thread.
  const std::vector<std::pair<int, int>> cases = {{1, 1}, {2, 2}, {4, 4}, {16, 4}, {0, 1}};
  for (const auto& [processors, expected] : cases) {
    EXPECT_EQ(parse_ok({QStringLiteral("a.mp3")}, processors).threads, expected)
        << processors << " processors";
  }
}

TEST(CliOptions, EveryOptionReachesTheSettingsUnread) {
  // Entry texts stay text: " 2.5 " and "abc" are judged per file, as in the window.
  const CliOptions options = parse_ok({"-m",
                                       "random_seconds",
                                       "--parts",
                                       " 2.5 ",
                                       "--seconds",
                                       "abc",
                                       "--min",
                                       "",
                                       "--max",
                                       "7e1",
                                       "--no-keep-last",
                                       "--only-first",
                                       "--cue-file",
                                       "cues.srt",
                                       "-o",
                                       "out dir",
                                       "-j",
                                       "3",
                                       "-r",
                                       "--open-folder",
                                       "--per-piece",
                                       "--plan",
                                       "a.mp3",
                                       "some folder"});
  EXPECT_EQ(options.paths, (QStringList{"a.mp3", "some folder"}));
  EXPECT_TRUE(options.recursive);
  EXPECT_TRUE(options.plan);
  // The thread count is converted while parsing, unlike the split values below, which must arrive
  // as the texts that were typed.
  EXPECT_EQ(options.threads, 3);
  const SplitSettings& s = options.settings;
  EXPECT_EQ(s.split_method, SplitMethod::RandomSeconds);
  // The surrounding spaces must survive; trimming or converting here would move an error from the
  // single file to the whole command line.
  EXPECT_EQ(s.parts_text, " 2.5 ");
  EXPECT_EQ(s.seconds_text, "abc");
  EXPECT_EQ(s.min_seconds_text, "");
  EXPECT_EQ(s.max_seconds_text, "7e1");
  EXPECT_FALSE(s.keep_last);
  EXPECT_TRUE(s.only_first);
  EXPECT_EQ(s.segment_file, "cues.srt");
  EXPECT_EQ(s.output_dir, "out dir");
  EXPECT_TRUE(s.open_folder);
  EXPECT_TRUE(s.per_piece);
}

TEST(CliOptions, EachMethodNameIsAccepted) {
  const std::vector<std::pair<QString, SplitMethod>> cases = {
      {"equal_parts", SplitMethod::EqualParts},
      {"fixed_seconds", SplitMethod::FixedSeconds},
      {"random_seconds", SplitMethod::RandomSeconds},
      {"subtitle_items", SplitMethod::SubtitleItems}};
  for (const auto& [name, method] : cases) {
    EXPECT_EQ(parse_ok({"--method", name, "a.mp3"}).settings.split_method, method)
        << name.toStdString();
  }
}

TEST(CliOptions, PathsAfterDoubleDashAreNeverOptions) {
  const CliOptions options = parse_ok({"--", "-o", "--plan", "-x.mp3"});
  // After "--" the word "-o" is a path and doesn't take "--plan" as its value, so three words give
  // three paths and plan mode stays off.
  EXPECT_EQ(options.paths, (QStringList{"-o", "--plan", "-x.mp3"}));
  EXPECT_FALSE(options.plan);
  EXPECT_EQ(options.settings.output_dir, "");
}

TEST(CliOptions, BadUsageExitsWithTwoAndAHintOnStandardError) {
  // Each text is a fragment the message must contain. "Equal_Parts" shows that method names are
  // case-sensitive, "-2" that a negative number is taken as the value of -j and then refused, and
  // "1.5" that a fraction isn't cut down to 1. In the last row --parts ends the line without its
  // value.
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{}, "no PATH"},
      {{"--plan"}, "no PATH"},
      {{"-m", "halves", "a.mp3"}, "invalid method 'halves'"},
      {{"-m", "Equal_Parts", "a.mp3"}, "invalid method"},
      {{"-j", "0", "a.mp3"}, "invalid thread count '0'"},
      {{"-j", "-2", "a.mp3"}, "invalid thread count"},
      {{"-j", "two", "a.mp3"}, "invalid thread count 'two'"},
      {{"--threads", "1.5", "a.mp3"}, "invalid thread count"},
      {{"--frobnicate", "a.mp3"}, "frobnicate"},
      {{"a.mp3", "--parts"}, "parts"},
  };
  for (const auto& [args, expected] : cases) {
    const ParsedCli parsed = parse(args);
    // std::get throws when the variant holds the other alternative, so the kind is asserted before
    // the exit is taken out.
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed)) << args.join(' ').toStdString();
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.status, kExitUsage) << args.join(' ').toStdString();
    EXPECT_TRUE(exit.to_stderr);
    EXPECT_TRUE(exit.text.startsWith("mediasplit-cli: ")) << exit.text.toStdString();
    EXPECT_TRUE(exit.text.contains(expected)) << exit.text.toStdString();
    EXPECT_TRUE(exit.text.contains("Try 'mediasplit-cli --help'")) << exit.text.toStdString();
  }
}

TEST(CliOptions, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
    const ParsedCli parsed = parse({flag});
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& help = std::get<CliExit>(parsed);
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_FALSE(help.to_stderr);
    EXPECT_TRUE(help.text.startsWith("Usage: mediasplit-cli [options] PATH...\n"))
        << help.text.toStdString();
    for (const char* expected :
         {"--method",       "--parts",       "--seconds",      "--min",        "--max",
          "--no-keep-last", "--only-first",  "--cue-file",     "--output",     "--threads",
          "--recursive",    "--open-folder", "--per-piece",    "--plan",       "--version",
          "--lang",         "JSON events",   "\"version\": 1", "Exit status:", "130"}) {
      EXPECT_TRUE(help.text.contains(QLatin1String(expected))) << expected;
    }
    // parse passes "/some/where/mediasplit-cli" as the program name, so help text built from that
    // argument would show its folder here.
    EXPECT_FALSE(help.text.contains("/some/where")) << "the usage line names the tool only";
  }
  const ParsedCli parsed = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
  // The version is joined by literal concatenation, so MEDIASPLIT_VERSION has to be defined as a
  // quoted string when this is built.
  EXPECT_EQ(std::get<CliExit>(parsed).text,
            QStringLiteral("mediasplit-cli " MEDIASPLIT_VERSION "\n"));
  EXPECT_EQ(std::get<CliExit>(parsed).status, kExitOk);
}

TEST(ProgressBar, FillsInProportionAndClampsOddValues) {
  // Cells and percentage are both rounded down: 99.9 with ten cells gives 9 cells and 99%, so a
  // full bar appears only at 100. Values outside the range are clamped, 250 to 100 and -3 to 0.
  // NaN compares false with both bounds and must still come out as an empty bar. The number is
  // padded to three places, which keeps the bar's width constant.
  const std::vector<std::pair<double, QString>> cases = {
      {0.0, "[----------]   0%"},         {50.0, "[#####-----]  50%"},  {99.9, "[#########-]  99%"},
      {100.0, "[##########] 100%"},       {250.0, "[##########] 100%"}, {-3.0, "[----------]   0%"},
      {std::nan(""), "[----------]   0%"}};
  for (const auto& [percent, expected] : cases) {
    EXPECT_EQ(render_progress_bar(percent, 10), expected) << percent;
  }
}

TEST(PlanJson, OneCompactLineWithNullLabelsAndCopyFlag) {
  FilePlan plan;
  plan.output_dir = "/m/split_output";
  plan.duration = 10.0;
  plan.pieces = {{0.0, 3.333333, std::nullopt, "/m/split_output/talk_part1.mp3", false},
                 {3.333333, 6.666667, QStringLiteral("Hello \"World\""),
                  "/m/split_output/Hello _World_.mp3", false}};
  const QByteArray line = plan_json_line("talk.mp3", plan);
  ASSERT_TRUE(line.endsWith('\n'));
  // The only newline is the one at the end, so a reader can take the output line by line and parse
  // each as a complete object.
  EXPECT_EQ(line.count('\n'), 1);
  const QJsonObject object = QJsonDocument::fromJson(line).object();
  EXPECT_EQ(object.value("file").toString(), "talk.mp3");
  EXPECT_EQ(object.value("duration").toDouble(), 10.0);
  EXPECT_EQ(object.value("output_dir").toString(), "/m/split_output");
  const QJsonArray segments = object.value("segments").toArray();
  ASSERT_EQ(segments.size(), 2);
  const QJsonObject first = segments[0].toObject();
  EXPECT_EQ(first.value("start").toDouble(), 0.0);
  // Exact equality holds because the six-decimal value is read back from its text as the same
  // double.
  EXPECT_EQ(first.value("end").toDouble(), 3.333333);
  EXPECT_TRUE(first.value("label").isNull());
  EXPECT_TRUE(first.contains("label"));
  // The copy key is written only for a piece whose flag is set, as in the second plan below,
  // whereas a missing label is written as an explicit null.
  EXPECT_FALSE(first.contains("copy"));
  // The quotes are escaped in the JSON and come back unchanged; only the target's file name has
  // them replaced by underscores.
  EXPECT_EQ(segments[1].toObject().value("label").toString(), "Hello \"World\"");

  FilePlan copy;
  copy.output_dir = "/m/split_output";
  copy.duration = 9.5;
  copy.pieces = {{0.0, 9.5, std::nullopt, "/m/split_output/a.mp3", true}};
  const QJsonObject copied = QJsonDocument::fromJson(plan_json_line("a.mp3", copy)).object();
  EXPECT_TRUE(copied.value("segments").toArray()[0].toObject().value("copy").toBool());

  const QJsonObject failed =
      QJsonDocument::fromJson(plan_error_json_line("b.mp3", "无法解析数字: abc")).object();
  EXPECT_EQ(failed.value("error").toString(), "无法解析数字: abc");
  // A failed file's line has "error" and no "segments", which is how a reader tells it from a
  // plan.
  EXPECT_FALSE(failed.contains("segments"));
}

// Gives each test a fresh tree with media at three depths, two text files, an upper-case extension
// and a name that begins with a dash. The files are created empty, so whatever is gathered as a
// medium can't have been chosen by its content.
class CliSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the tree
    // being there.
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path();
    // QFile creates no folders, so both levels must exist before the loop opens the files in them;
    // mkpath makes "album" on the way to "album/sub".
    QDir(root_).mkpath("album/sub");
    for (const char* name :
         {"a.mp3", "notes.txt", "album/b.WAV", "album/c.txt", "album/sub/d.mkv", "-dash.mp3"}) {
      QFile file(QDir(root_).filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }

  QString at(const QString& relative) const { return QDir(root_).filePath(relative); }

  QTemporaryDir dir_;
  QString root_;
};

TEST_F(CliSources, MediaOnlyInGivenOrderWithoutRepeatsAnchoredAtTheCurrentFolder) {
  const auto sources = gather_cli_sources(
      {"album", "notes.txt", "a.mp3", "./a.mp3", at("a.mp3"), "missing.mp3", "-dash.mp3"}, false,
      root_);
  // Seven arguments leave three sources. "album" gives b.WAV but not sub/d.mkv, as the search
  // isn't recursive; notes.txt and missing.mp3 drop out; and the three spellings of a.mp3 count
  // once, listed as first written.
  ASSERT_EQ(sources.size(), 3U);
  EXPECT_EQ(sources[0].listed, "album/b.WAV");
  EXPECT_EQ(sources[0].path, at("album/b.WAV"));
  EXPECT_EQ(sources[1].listed, "a.mp3");
  EXPECT_EQ(sources[1].path, at("a.mp3"));
  // A name that looks like an option reaches the engine as an absolute path.
  EXPECT_EQ(sources[2].listed, "-dash.mp3");
  EXPECT_EQ(sources[2].path, at("-dash.mp3"));

  // Relative to the current folder, not to the process's working folder.
  const auto here = gather_cli_sources({".", "../a.mp3", "b.WAV"}, false, at("album"));
  ASSERT_EQ(here.size(), 2U);
  // The file found through "." is listed without a leading "./", and the later "b.WAV" is dropped
  // as its repeat. For "../a.mp3" the listed name keeps the dots, while the path has them
  // resolved.
  EXPECT_EQ(here[0].listed, "b.WAV");
  EXPECT_EQ(here[0].path, at("album/b.WAV"));
  EXPECT_EQ(here[1].listed, "../a.mp3");
  EXPECT_EQ(here[1].path, at("a.mp3"));
}

TEST_F(CliSources, RecursiveTakesTheSubfoldersToo) {
  // The argument is absolute, so the current folder given here must have no effect on the result.
  const auto flat = gather_cli_sources({root_ + "/album"}, false, "/elsewhere");
  ASSERT_EQ(flat.size(), 1U);
  const auto deep = gather_cli_sources({root_ + "/album"}, true, "/elsewhere");
  ASSERT_EQ(deep.size(), 2U);
  // The order is part of the check: the folder's own file comes before the one in its subfolder.
  EXPECT_EQ(deep[0].path, at("album/b.WAV"));
  EXPECT_EQ(deep[1].path, at("album/sub/d.mkv"));
}

TEST(CliSettingsPaths, OutputFolderAndCueFileAreAnchoredBlankStaysBlank) {
  SplitSettings settings;
  settings.output_dir = "  out ";
  settings.segment_file = "cues/a.srt";
  const SplitSettings anchored = anchor_settings_paths(settings, "/work/here");
  // The spaces around the folder's name are removed before joining: "  out " becomes
  // "/work/here/out".
  EXPECT_EQ(anchored.output_dir, "/work/here/out");
  EXPECT_EQ(anchored.segment_file, "/work/here/cues/a.srt");

  settings.output_dir = "   ";
  settings.segment_file = "";
  const SplitSettings blank = anchor_settings_paths(settings, "/work/here");
  // Joining a blank text to the current folder would turn "not given" into a real choice of that
  // folder. The comparison trims, so it accepts the spaces whether they were kept or removed.
  EXPECT_EQ(blank.output_dir.trimmed(), "");
  EXPECT_EQ(blank.segment_file, "");
  settings.output_dir = "/abs/out";
  EXPECT_EQ(anchor_settings_paths(settings, "/work/here").output_dir, "/abs/out");
}

}  // namespace
}  // namespace mediasplit
