// Writes the stand-in tool scripts, scripts their calls and reads back what they were given.
#include "support/fake_tools.h"

#include <stdexcept>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "support/hang_bound.h"

namespace mediasplit::testing {

namespace {

// Both the setup and the final release go through this list, so a tool added here gets its script,
// its state folder and its release.
constexpr const char* kToolNames[] = {"ffmpeg", "ffprobe"};

// The state of each stand-in lives in ../state/<tool>; behaviour folders hold
// one file per setting.
const char kScript[] = R"SH(#!/bin/sh
tool="$(basename "$0")"
d="$(dirname "$0")/../state/$tool"
exec 9>"$d/lock"
flock 9
n=$(cat "$d/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$d/count"
printf '%s\0' "$@" > "$d/args.$n"
flock -u 9
exec 9>&-
b="$d/call.$n"
[ -d "$b" ] || b="$d/default"
last=
for last in "$@"; do :; done
[ -e "$b/shell" ] && . "$b/shell"
if [ -e "$b/hold" ]; then
  : > "$d/held.$n"
  while [ ! -e "$d/release" ]; do sleep 0.02; done
fi
if [ -e "$b/run_real" ]; then exec "$(cat "$d/real")" "$@"; fi
[ -e "$b/stdout" ] && cat "$b/stdout"
[ -e "$b/stderr" ] && cat "$b/stderr" >&2
code=0
[ -e "$b/exit" ] && code=$(cat "$b/exit")
if [ -e "$b/target" ]; then
  cat "$b/target" > "$last"
  if [ "$code" = 0 ] && [ -e "$b/stats" ]; then
    n=$(wc -c < "$b/target")
    printf '[verbose] Output file #0 (%s):\n' "$last" >&2
    printf '[verbose]   Output stream #0:0 (audio): 1 packets muxed (%s bytes); \n' "$n" >&2
    printf '[verbose]   Total: 1 packets (%s bytes) muxed\n' "$n" >&2
  fi
fi
exit "$code"
)SH";

// A short write counts as a failure too. Throwing stops the test at its setup, before a
// half-written script or setting can mislead it.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error(("fake tools: cannot write " + path).toStdString());
  }
}

}  // namespace

// saved_ stays empty if the variable did not exist, which lets the destructor tell "unset" from
// "set to nothing". Without a value the variable is removed for the lifetime of the object.
ScopedEnv::ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name) {
  if (qEnvironmentVariableIsSet(name)) {
    saved_ = qgetenv(name);
  }
  if (value) {
    qputenv(name, value->toLocal8Bit());
  } else {
    qunsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    qputenv(name_.constData(), *saved_);
  } else {
    qunsetenv(name_.constData());
  }
}

// Builds bin/ with the scripts beside state/, since each script finds its state through ../state/
// and its own file name. FFMPEG_DIR is set last, when everything it leads to is in place.
FakeTools::FakeTools() {
  if (!root_.isValid()) {
    throw std::runtime_error("fake tools: no temporary folder");
  }
  QDir(root_.path()).mkpath(QStringLiteral("bin"));
  for (const char* name : kToolNames) {
    const QString tool = QString::fromLatin1(name);
    QDir(root_.path()).mkpath(QStringLiteral("state/") + tool + QStringLiteral("/default"));
    // The script itself reads this path only for a run_real call, so a tool that is not installed
    // matters only there.
    write_file(state_dir(tool) + QStringLiteral("/real"),
               QStandardPaths::findExecutable(tool).toLocal8Bit());
    write_file(path(tool), QByteArray(kScript));
    QFile::setPermissions(path(tool), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup);
  }
  ffmpeg_dir_.emplace("FFMPEG_DIR", dir());
}

// Runs before the members are destroyed, so the state folders still exist when the release files
// are written.
FakeTools::~FakeTools() {
  // Nothing may stay blocked once the test is over.
  for (const char* name : kToolNames) {
    release(QString::fromLatin1(name));
  }
}

QString FakeTools::dir() const { return root_.filePath(QStringLiteral("bin")); }

QString FakeTools::path(const QString& tool) const { return dir() + QLatin1Char('/') + tool; }

QString FakeTools::state_dir(const QString& tool) const {
  return root_.filePath(QStringLiteral("state/") + tool);
}

// For most settings the mere presence of a file switches them on, so the old folder is cleared
// first; otherwise a "hold" from earlier would survive into the new behaviour.
void FakeTools::write_behaviour(const QString& folder, const FakeCall& call) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  write_file(folder + QStringLiteral("/exit"), QByteArray::number(call.exit_code));
  write_file(folder + QStringLiteral("/stdout"), call.stdout_bytes);
  write_file(folder + QStringLiteral("/stderr"), call.stderr_bytes);
  // Empty bytes still create the file, and the script then empties the target named by its last
  // argument. Without a value that argument is left alone.
  if (call.target_bytes) {
    write_file(folder + QStringLiteral("/target"), *call.target_bytes);
  }
  // The script hands over to the real tool before it gets to stdout, stderr, exit or target, so
  // those have no effect here. shell and hold come earlier and still apply.
  if (call.run_real) {
    write_file(folder + QStringLiteral("/run_real"), {});
  }
  if (call.hold) {
    write_file(folder + QStringLiteral("/hold"), {});
  }
  // Takes effect only together with target bytes and an exit code of 0.
  if (call.with_stats) {
    write_file(folder + QStringLiteral("/stats"), {});
  }
  if (call.shell) {
    write_file(folder + QStringLiteral("/shell"), *call.shell);
  }
}

// Call numbers start at 1 and run on for the life of the object, so calls[0] describes the tool's
// very first call, not the next one after script(). Calls beyond the list use the default.
void FakeTools::script(const QString& tool, const QList<FakeCall>& calls) {
  for (qsizetype i = 0; i < calls.size(); ++i) {
    write_behaviour(state_dir(tool) + QStringLiteral("/call.") + QString::number(i + 1), calls[i]);
  }
}

void FakeTools::set_default(const QString& tool, const FakeCall& call) {
  write_behaviour(state_dir(tool) + QStringLiteral("/default"), call);
}

// The script creates the count on its first run, so no file means no call.
int FakeTools::call_count(const QString& tool) const {
  QFile file(state_dir(tool) + QStringLiteral("/count"));
  if (!file.open(QIODevice::ReadOnly)) {
    return 0;
  }
  return file.readAll().trimmed().toInt();
}

QList<QStringList> FakeTools::calls(const QString& tool) const {
  QList<QStringList> result;
  const int count = call_count(tool);
  for (int n = 1; n <= count; ++n) {
    QFile file(state_dir(tool) + QStringLiteral("/args.") + QString::number(n));
    // The script raises the count before it writes the arguments, so a call that is just starting
    // may have no file yet and is left out.
    if (!file.open(QIODevice::ReadOnly)) {
      continue;
    }
    QStringList args;
    QByteArray bytes = file.readAll();
    if (!bytes.isEmpty()) {
      bytes.chop(1);  // the terminator of the last argument
      // Arguments are separated by zero bytes, which keeps spaces and line breaks inside an
      // argument intact.
      for (const QByteArray& arg : bytes.split('\0')) {
        args << QString::fromLocal8Bit(arg);
      }
    }
    result << args;
  }
  return result;
}

void FakeTools::remove(const QString& tool) { QFile::remove(path(tool)); }

// n is the call number from 1. The script writes the marker just before it starts waiting, so true
// means that call has reached its hold; false means the time ran out.
bool FakeTools::wait_until_held(const QString& tool, int n, int timeout_ms) const {
  const QString marker = state_dir(tool) + QStringLiteral("/held.") + QString::number(n);
  QDeadlineTimer deadline(hang_bound_ms(timeout_ms));
  while (!QFileInfo::exists(marker)) {
    if (deadline.hasExpired()) {
      return false;
    }
    QThread::msleep(10);
  }
  return true;
}

// The file stays in place, so it frees the calls held now and lets later ones of this tool pass
// their hold at once.
void FakeTools::release(const QString& tool) {
  write_file(state_dir(tool) + QStringLiteral("/release"), {});
}

}  // namespace mediasplit::testing
