// Tests --exact: each mode reaches the settings, unknown modes are usage errors, help explains it.
#include <variant>

#include <gtest/gtest.h>

#include "cli/cli_options.h"

namespace mediasplit {
namespace {

// Puts a program name in front, so callers list only what follows it; `args` is taken by value,
// which leaves the caller's list unchanged for failure messages.
ParsedCli parse(QStringList args) {
  args.prepend(QStringLiteral("mediasplit-cli"));
  return parse_cli_options(args, 4);
}

TEST(CliExactOption, EachModeReachesTheSettingsAndAutoIsTheDefault) {
  // The first row passes no option and so pins the default; the last covers the `--exact=never`
  // spelling.
  const std::vector<std::pair<QStringList, ExactMode>> cases = {
      {{"a.mp4"}, ExactMode::Auto},
      {{"--exact", "auto", "a.mp4"}, ExactMode::Auto},
      {{"--exact", "always", "a.mp4"}, ExactMode::Always},
      {{"--exact=never", "a.mp4"}, ExactMode::Never},
  };
  for (const auto& [args, mode] : cases) {
    const ParsedCli parsed = parse(args);
    // Must stay fatal: `std::get` throws when the variant holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed)) << args.join(' ').toStdString();
    EXPECT_EQ(std::get<CliOptions>(parsed).settings.exact, mode) << args.join(' ').toStdString();
  }
}

TEST(CliExactOption, AnUnknownModeIsAUsageError) {
  // Matching is strict: "Auto" differs only in case and " never" only by a leading space, and an
  // empty value doesn't fall back to the default.
  for (const char* bad : {"Auto", "sometimes", "", " never"}) {
    const ParsedCli parsed = parse({"--exact", bad, "a.mp4"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed)) << bad;
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.status, kExitUsage);
    EXPECT_TRUE(exit.to_stderr);
    // The rejected value is quoted unchanged, so " never" gives `invalid exact mode ' never'`.
    const QString expected = QStringLiteral("invalid exact mode '%1' (choose auto, always, never)")
                                 .arg(QString::fromUtf8(bad));
    EXPECT_TRUE(exit.text.contains(expected)) << exit.text.toStdString();
  }
}

TEST(CliExactOption, HelpTellsWhatHappensToVideoPieces) {
  const ParsedCli parsed = parse({"--help"});
  // Help arrives as a `CliExit` too, like a usage error.
  ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
  const QString help = std::get<CliExit>(parsed).text;
  EXPECT_TRUE(help.contains("--exact <MODE>")) << help.toStdString();
  EXPECT_TRUE(help.contains("Video pieces:")) << help.toStdString();
}

}  // namespace
}  // namespace mediasplit
