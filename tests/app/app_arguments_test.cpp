// The window's command line: --help/--version before any window exists, and
// the media among file and folder arguments put into the source list.

#include "app/app_arguments.h"

#include <variant>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/main_window.h"
#include "ui/scripted_prompts.h"
#include "app/audio_splitter_app.h"

namespace mediasplit {
namespace {

// Checks the command line in three steps: the full parse into either a start or an exit, the early
// look for help and version, and the opening of paths in a real app object. The parse result is a
// variant, so each test settles which alternative it holds before reading its fields. This helper
// puts the program's own path in front, since the parser expects it as the first argument.
ParsedAppArguments parse(QStringList args) {
  args.prepend("/usr/bin/mediasplit");
  return parse_app_arguments(args);
}

TEST(AppArguments, PathsStartTheWindowHelpAndVersionAnswerAtOnce) {
  const ParsedAppArguments plain = parse({"a.mp3", "some folder", "-"});
  ASSERT_TRUE(std::holds_alternative<AppStart>(plain));
  EXPECT_EQ(std::get<AppStart>(plain).paths, (QStringList{"a.mp3", "some folder", "-"}));
  EXPECT_TRUE(std::get<AppStart>(parse({})).paths.isEmpty());
  // After "--" a leading dash no longer marks an option, so "-x.mp3" is a path.
  EXPECT_EQ(std::get<AppStart>(parse({"--", "-x.mp3"})).paths, QStringList{"-x.mp3"});

  const std::vector<std::pair<QStringList, QString>> answers = {
      {{"--version"}, "mediasplit " MEDIASPLIT_VERSION "\n"},
      {{"a.mp3", "--version"}, "mediasplit " MEDIASPLIT_VERSION "\n"},
      {{"-h"}, "Usage: mediasplit [options] [PATH...]\n"},
      {{"--help"}, "Usage: mediasplit [options] [PATH...]\n"}};
  for (const auto& [args, start] : answers) {
    const ParsedAppArguments parsed = parse(args);
    // The assertion stops the test here on a wrong alternative; std::get on it would throw instead
    // of naming the arguments.
    ASSERT_TRUE(std::holds_alternative<AppExit>(parsed)) << args.join(' ').toStdString();
    const AppExit& exit = std::get<AppExit>(parsed);
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(exit.to_stderr);
    EXPECT_TRUE(exit.text.startsWith(start)) << exit.text.toStdString();
  }

  const ParsedAppArguments bad = parse({"--bogus", "a.mp3"});
  ASSERT_TRUE(std::holds_alternative<AppExit>(bad));
  // A usage error differs from help and version in both status and stream: 2 on standard error
  // against 0 on standard output.
  EXPECT_EQ(std::get<AppExit>(bad).status, 2);
  EXPECT_TRUE(std::get<AppExit>(bad).to_stderr);
  EXPECT_TRUE(std::get<AppExit>(bad).text.contains("bogus"));
}

TEST(AppArguments, HelpAndVersionAreSeenAmongTheToolkitsOwnOptions) {
  // Before the toolkit has taken out "-platform offscreen" and the like.
  const auto version =
      early_app_exit({"mediasplit", "-platform", "offscreen", "--version", "a.mp3"});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->text, "mediasplit " MEDIASPLIT_VERSION "\n");
  // No value means there is nothing to answer early, even with toolkit options present.
  EXPECT_FALSE(early_app_exit({"mediasplit", "-platform", "offscreen", "a.mp3"}).has_value());
  EXPECT_FALSE(early_app_exit({"mediasplit"}).has_value());
}

TEST(AppArguments, TheMediaAmongFileAndFolderArgumentsFillTheSourceList) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkpath("album/sub");
  // The files stay empty, so they can be told apart by name alone; the upper-case suffix must
  // count as media too.
  for (const char* name : {"a b.mp3", "notes.txt", "album/c.MKV", "album/sub/deep.wav"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Declared before the app, which is given a pointer to it, and so destroyed after it.
  testing::ScriptedPrompts prompts;
  AudioSplitterApp app(qt_dnd_facts(), &prompts, [] {});
  const QStringList missing = open_startup_paths(
      app, {"a b.mp3", "notes.txt", "missing.mp3", dir.filePath("album"), "./a b.mp3"}, dir.path());
  // As the file picker adds them: media only, normalised, once, subfolders left alone.
  EXPECT_EQ(app.root().source_items(),
            (QStringList{dir.filePath("a b.mp3"), dir.filePath("album/c.MKV")}));
  // Only the path that does not exist is reported, as it was given; the text file is passed over
  // without being listed as missing.
  EXPECT_EQ(missing, QStringList{"missing.mp3"});

  // Opening no paths must leave the two entries in place rather than clear the list.
  open_startup_paths(app, {}, dir.path());
  EXPECT_EQ(app.root().source_items().size(), 2);
}

}  // namespace
}  // namespace mediasplit
