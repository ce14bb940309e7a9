// Runs real shell children: flooded pipes, exit codes, raw arguments, process groups, kills.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QStandardPaths>

#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/user_error.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

ChildResult shell(const QString& script) {
  return _run_checked({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
}

TEST(RunChecked, BothPipesFloodedAreReadCompletely) {
  // Far beyond any pipe buffer on both streams at once; of the error output
  // only its start and end are kept.
  const ChildResult result = shell(
      "head -c 3000000 /dev/zero | tr '\\0' o; head -c 3000000 /dev/zero | tr '\\0' e >&2; "
      "head -c 3000000 /dev/zero | tr '\\0' o");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_text.size(), 6000000);
  EXPECT_EQ(result.stderr_text.size(), 2 * 64 * 1024 + 3);  // with the "\n…\n" marker
}

TEST(RunChecked, ExitCodeLineEndsAndNoInputFromUs) {
  // `cat` ends at once: the child's input is the null device.
  const ChildResult result = shell("cat; printf 'a\\r\\nb\\rc\\n'; printf 'x\\r\\n' >&2; exit 3");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.stdout_text, QStringLiteral("a\nb\nc\n"));
  EXPECT_EQ(result.stderr_text, QStringLiteral("x\n"));
  EXPECT_EQ(shell("printf '%s' \"$1\"").stdout_text, QString());
}

TEST(RunChecked, ArgumentsReachTheChildUnchangedWithoutAShell) {
  const QStringList args = {"$HOME", "a b", "'q'", "*", "; rm -rf x", ""};
  const ChildResult result = _run_checked(
      QStringList{"/bin/sh", "-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh"} + args);
  EXPECT_EQ(result.stdout_text, QStringLiteral("[$HOME][a b]['q'][*][; rm -rf x][]"));
}

#ifndef Q_OS_WIN
TEST(RunChecked, ChildLeadsItsOwnProcessGroupSoTerminalSignalsReachOnlyUs) {
  // A Ctrl+C typed in a terminal goes to the foreground process group; the
  // child must not be in ours, or it would die in the middle of a piece.
  const ChildResult result = shell("cut -d' ' -f5 /proc/$$/stat");
  ASSERT_EQ(result.exit_code, 0) << result.stderr_text.toStdString();
  EXPECT_NE(result.stdout_text.trimmed().toLongLong(), static_cast<qint64>(::getpgrp()));
}
#endif

TEST(RunChecked, KilledChildIsNeverSuccess) { EXPECT_NE(shell("kill -9 $$").exit_code, 0); }

TEST(RunChecked, UnstartableProgramThrowsTheSystemMessage) {
  EXPECT_THROW(_run_checked({QStringLiteral("/nonexistent/ffmpeg")}), UserError);
  try {
    _run_checked({QStringLiteral("/nonexistent/ffmpeg")});
  } catch (const UserError& error) {
    EXPECT_FALSE(error.message().isEmpty());
  }
}

TEST(ShortErr, StripsAndCutsAtTheLimitInCharacters) {
  const QString cjk700(700, QChar(u'错'));
  const QString emoji = QString::fromUtf8("😀");  // one character, two UTF-16 units
  const struct {
    QString in;
    int limit;
    QString out;
  } cases[] = {
      {QString(), 700, QString()},
      {"  \n\t ", 700, QString()},
      {"  text \n", 700, "text"},
      {" " + cjk700 + " ", 700, cjk700},
      {cjk700 + "x", 700, cjk700 + " ..."},
      {emoji.repeated(4), 3, emoji.repeated(3) + " ..."},
      {emoji.repeated(3), 3, emoji.repeated(3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_short_err(c.in, c.limit), c.out) << c.in.left(20).toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
