// The options for clips with their text: manifest, aligned SRT, padding,
// the alignment mode and the JSON log format.

#include <variant>

#include <gtest/gtest.h>

#include "cli/cli_options.h"

namespace mediasplit {
namespace {

// The parser expects the program's name first, as in argv. The list is taken by value, so the
// caller's stays as it was.
ParsedCli parse(QStringList args) {
  args.prepend(QStringLiteral("mediasplit-cli"));
  return parse_cli_options(args, 2);
}

TEST(CliClipOptions, OffAndZeroByDefaultSetWhenGiven) {
  // std::get throws if the parser answered with a CliExit instead, which fails the test at once.
  const auto defaults = std::get<CliOptions>(parse({"a.mp3"}));
  EXPECT_FALSE(defaults.settings.write_manifest);
  EXPECT_FALSE(defaults.settings.write_aligned_srt);
  EXPECT_EQ(defaults.settings.pad_ms, 0);
  EXPECT_FALSE(defaults.json_events);

  // The spaces around 250 are deliberate: the number is read without them.
  const auto given = std::get<CliOptions>(
      parse({"--manifest", "--aligned-srt", "--pad", " 250 ", "--log-format", "json", "a.mp3"}));
  EXPECT_TRUE(given.settings.write_manifest);
  EXPECT_TRUE(given.settings.write_aligned_srt);
  EXPECT_EQ(given.settings.pad_ms, 250);
  EXPECT_TRUE(given.json_events);
  // Naming the default format outright is accepted and leaves JSON off.
  EXPECT_FALSE(std::get<CliOptions>(parse({"--log-format", "text", "a.mp3"})).json_events);
}

TEST(CliClipOptions, AlignmentByPausesUnlessWordsAreAskedFor) {
  const auto defaults = std::get<CliOptions>(parse({"a.mp3"}));
  EXPECT_EQ(defaults.settings.align, AlignMode::Pauses);
  // A null QString equals an empty one, so this only asks that no language is set.
  EXPECT_EQ(defaults.settings.language, QString());
  // " cmn " comes back as "cmn": the language is trimmed like the padding.
  const auto words =
      std::get<CliOptions>(parse({"--align", "words", "--language", " cmn ", "a.mp3"}));
  EXPECT_EQ(words.settings.align, AlignMode::Words);
  EXPECT_EQ(words.settings.language, QStringLiteral("cmn"));
  EXPECT_EQ(std::get<CliOptions>(parse({"--align", "pauses", "a.mp3"})).settings.align,
            AlignMode::Pauses);
}

TEST(CliClipOptions, BadValuesAreUsageErrors) {
  struct Case {
    QStringList args;
    const char* message;
  };
  // The values are refused for different reasons: "-5" is taken as the padding's value and not as
  // another option, "1.5" is no whole number, "JSON" has the wrong case, and an empty value is an
  // error rather than the default. Each message quotes the value as given.
  const Case cases[] = {
      {{"--pad", "-5", "a.mp3"}, "invalid padding '-5' (whole milliseconds from 0)"},
      {{"--pad", "1.5", "a.mp3"}, "invalid padding '1.5' (whole milliseconds from 0)"},
      {{"--pad", "", "a.mp3"}, "invalid padding '' (whole milliseconds from 0)"},
      {{"--log-format", "JSON", "a.mp3"}, "invalid log format 'JSON' (choose text or json)"},
      {{"--align", "text", "a.mp3"}, "invalid alignment 'text' (choose pauses or words)"},
      {{"--align", "", "a.mp3"}, "invalid alignment '' (choose pauses or words)"},
  };
  for (const Case& c : cases) {
    const ParsedCli parsed = parse(c.args);
    // Fatal, because the std::get below needs a CliExit; the message tells which row was accepted.
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed)) << c.message;
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.status, kExitUsage);
    EXPECT_TRUE(exit.to_stderr);
    // Only the part about the value is compared, so the text may hold more around it.
    EXPECT_TRUE(exit.text.contains(QString::fromUtf8(c.message))) << exit.text.toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
