// Stand-in ffmpeg/ffprobe for failures the real tools can't produce, and environment guards.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace mediasplit::testing {

// Sets (or, with no value, unsets) one environment variable for the guard's
// lifetime and restores the earlier state afterwards. The environment is
// process-wide: keep tests that use it in one test program.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QString>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> saved_;
};

// Only the tools on the search path: every variable that could point the
// discovery elsewhere is unset for the guard's lifetime.
struct InstalledToolsOnly {
  ScopedEnv dir{"FFMPEG_DIR", std::nullopt};
  ScopedEnv home{"FFMPEG_HOME", std::nullopt};
  ScopedEnv bin{"FFMPEG_BIN", std::nullopt};
  ScopedEnv path{"FFMPEG_PATH", std::nullopt};
};

// What one invocation of a stand-in tool does, in this order: record its
// arguments, run `shell`, optionally wait for release(), then either hand
// over to the real tool or print stdout/stderr, write `target_bytes` to its LAST
// argument (the output path on every command line we build) and exit with
// `exit_code`. A call that writes its target and exits 0 also prints, after
// its stderr bytes, the final statistics of a real ffmpeg that wrote one
// packet (without_stats() leaves them out), so that a cut accepts the piece.
struct FakeCall {
  int exit_code = 0;
  QByteArray stdout_bytes;
  QByteArray stderr_bytes;
  std::optional<QByteArray> target_bytes;  // absent: the target is not touched
  bool run_real = false;  // run the real tool (found on PATH) with the same arguments
  bool hold = false;      // block until release(); wait_until_held() sees it arrive
  bool with_stats = true;
  // sh commands run first; "$last" is the last argument, "$@" all of them
  std::optional<QByteArray> shell;

  // Chainable setters: FakeCall().exits(1).errors("bad").writes("part").
  FakeCall& exits(int code) {
    exit_code = code;
    return *this;
  }
  FakeCall& prints(const QByteArray& bytes) {
    stdout_bytes = bytes;
    return *this;
  }
  FakeCall& errors(const QByteArray& bytes) {
    stderr_bytes = bytes;
    return *this;
  }
  FakeCall& writes(const QByteArray& bytes) {
    target_bytes = bytes;
    return *this;
  }
  FakeCall& runs_real() {
    run_real = true;
    return *this;
  }
  FakeCall& holds() {
    hold = true;
    return *this;
  }
  FakeCall& without_stats() {
    with_stats = false;
    return *this;
  }
  FakeCall& runs(const QByteArray& commands) {
    shell = commands;
    return *this;
  }
};

// Stand-in "ffmpeg" and "ffprobe": small shell scripts in a temporary folder,
// found by the tool discovery through FFMPEG_DIR, which the constructor points
// at that folder (restored by the destructor). Use one where the real tool
// cannot fail on demand. Until scripted, every call exits 0 and writes nothing.
// Safe for concurrent calls (the call counter is locked with flock).
//
//   FakeTools tools;
//   tools.script("ffmpeg", {FakeCall().exits(1).errors("bad").writes("part"),
//                           FakeCall().writes("data")});
//   run_ffmpeg_cut(...);
//   tools.calls("ffmpeg")  // [[ "-y", "-ss", ...], [...]]
class FakeTools {
 public:
  FakeTools();
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // The folder FFMPEG_DIR names, and the full path of one stand-in in it.
  QString dir() const;
  QString path(const QString& tool) const;

  // Call n (counted from 1) of `tool` does calls[n - 1]; later calls do the default.
  void script(const QString& tool, const QList<FakeCall>& calls);
  void set_default(const QString& tool, const FakeCall& call);

  // Argument lists of the calls so far, without the program itself, in call order.
  QList<QStringList> calls(const QString& tool) const;
  int call_count(const QString& tool) const;

  // Deletes the stand-in executable, as if the user removed it mid-run.
  void remove(const QString& tool);

  // Waits (up to `timeout_ms`) until call `n` of `tool` is blocked in `hold`.
  bool wait_until_held(const QString& tool, int n, int timeout_ms = 30000) const;
  // Lets every held and future held call of `tool` go on.
  void release(const QString& tool);

 private:
  QString state_dir(const QString& tool) const;
  void write_behaviour(const QString& folder, const FakeCall& call);

  QTemporaryDir root_;
  std::optional<ScopedEnv> ffmpeg_dir_;
};

}  // namespace mediasplit::testing
