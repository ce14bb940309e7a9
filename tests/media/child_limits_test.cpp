// How long a child may run, what stops it, and that none outlives us.
#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "media/child_leftovers.h"
#include "media/child_process.h"
#include "media/ffmpeg_log.h"
#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "support/generated_media.h"
#include "support/stop_after.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using testing::StopAfter;

// The test's own bound on a child that its limit should have ended.
constexpr std::chrono::seconds kChildBound{60};
const QString kNotEndedByItsLimit =
    QStringLiteral("the child ran until the test's own bound: its limit did not end it");

QStringList sh(const QString& script) { return {"/bin/sh", "-c", script}; }

template <typename Action>
QString user_error_of(Action&& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.message();
  }
  ADD_FAILURE() << "no UserError thrown";
  return {};
}

QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gone, or a zombie that nobody reaped yet (it runs no more either).
bool process_gone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return true;
  }
  const QByteArray fields = stat.readAll();
  const qsizetype paren = fields.lastIndexOf(')');
  return paren >= 0 && fields.mid(paren + 2, 1) == "Z";
}

bool wait_until_gone(qint64 pid) {
  QDeadlineTimer deadline(20000);
  while (!process_gone(pid)) {
    if (deadline.hasExpired()) {
      return false;
    }
    QThread::msleep(20);
  }
  return true;
}

qint64 wait_for_pid_in(const QString& file) {
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    const qint64 pid = read_all(file).trimmed().toLongLong();
    if (pid > 0) {
      return pid;
    }
    QThread::msleep(20);
  }
  return 0;
}

TEST(ChildLimits, CancelEndsTheRunningChild) {
  QTemporaryDir work;
  std::atomic<bool> cancel = false;
  ChildControl control;
  control.cancel = &cancel;
  const QString pid_file = work.filePath("pid");
  std::thread stopper([&] {
    wait_for_pid_in(pid_file);
    cancel = true;
  });
  EXPECT_EQ(user_error_of(
                [&] { _run_checked(sh("echo $$ > '" + pid_file + "'; exec sleep 60"), control); }),
            QStringLiteral("sh 已被停止"));
  stopper.join();
  EXPECT_TRUE(process_gone(read_all(pid_file).trimmed().toLongLong()));
}

TEST(ChildLimits, EachWatchEndsOnlyAChildThatShowsNoLife) {
  ChildControl control;
  control.limits = {1, 1};
  // Ten blocks, 0.15 s apart: longer than both limits, moving all along.
  const QString moving =
      "i=0; while [ $i -lt 10 ]; do i=$((i+1)); printf "
      "'out_time_us=%s\\nspeed=1x\\nprogress=continue\\n' $i; "
      "sleep 0.15; done";
  const QString stuck =
      "while :; do printf 'out_time_us=5\\nspeed=0.1x\\nprogress=continue\\n'; sleep 0.1; done";
  const struct {
    const char* name;
    ChildWatch watch;
    ChildLimits limits;
    QString script;
    QString error;  // empty: the child runs to its end
  } cases[] = {
      {"probe_in_all", ChildWatch::WholeRun, {1, 1}, "exec sleep 30", "sh 无响应（1 秒），已终止"},
      {"probe_limit_off", ChildWatch::WholeRun, {0, 1}, "sleep 1.5", {}},
      {"cut_moving", ChildWatch::Progress, {1, 1}, moving, {}},
      {"cut_moving_without_a_ceiling", ChildWatch::Progress, {1, 1, 0}, moving, {}},
      {"cut_stuck_repeating_its_block",
       ChildWatch::Progress,
       {1, 1},
       stuck,
       "sh 无响应（1 秒无进度），已终止"},
      {"cut_silent",
       ChildWatch::Progress,
       {1, 1},
       "exec sleep 30",
       "sh 无响应（1 秒无进度），已终止"},
      {"cut_limit_off", ChildWatch::Progress, {1, 0}, "sleep 1.5", {}},
      {"stream_moving",
       ChildWatch::OutputData,
       {1, 1},
       "i=0; while [ $i -lt 10 ]; do i=$((i+1)); echo data; sleep 0.15; done",
       {}},
      {"stream_silent",
       ChildWatch::OutputData,
       {1, 1},
       "exec sleep 30",
       "sh 无响应（1 秒无进度），已终止"},
  };
  for (const auto& c : cases) {
    StopAfter bound(kChildBound);
    control.limits = c.limits;
    control.cancel = &bound.stop;
    ChildOptions options;
    options.watch = c.watch;
    if (c.watch == ChildWatch::Progress) {
      watch_progress_blocks(options);
    }
    if (c.error.isEmpty()) {
      EXPECT_EQ(_run_checked(sh(c.script), control, options).exit_code, 0) << c.name;
    } else {
      const QString error = user_error_of([&] { _run_checked(sh(c.script), control, options); });
      EXPECT_FALSE(bound.stop.load()) << c.name << ": " << kNotEndedByItsLimit.toStdString();
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

// A hung tool in each operation is ended after its limit, with a message
// that says so, and a cut leaves no file.
TEST(ChildLimits, HungProbeCutAndConversionAreEnded) {
  QTemporaryDir work;
  FakeTools tools;
  tools.set_default("ffprobe", FakeCall().holds());
  // It starts its file, but not where the conversion streams ("pipe:1"),
  // then waits without using the processor (a held stand-in polls).
  tools.set_default("ffmpeg", FakeCall().runs("case \"$last\" in pipe:*) ;; *) echo part > "
                                              "\"$last\";; esac; exec sleep 60"));
  StopAfter bound(kChildBound);
  ChildControl control;
  control.limits = {1, 1};
  control.cancel = &bound.stop;
  const QString source = work.filePath("in.mp3");
  const QString target = work.filePath("out/piece.mp3");
  EXPECT_EQ(user_error_of([&] { probe_duration_seconds(source, control); }),
            QStringLiteral("ffprobe 无响应（1 秒），已终止"));
  EXPECT_EQ(user_error_of([&] { run_ffmpeg_cut(source, target, 0, 1, control); }),
            QStringLiteral("ffmpeg 无响应（1 秒无进度），已终止"));
  EXPECT_TRUE(QDir(work.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(user_error_of([&] {
              media_to_wav16k_mono_stream(
                  source, [](QByteArrayView) {}, control);
            }),
            QStringLiteral("ffmpeg 无响应（1 秒无进度），已终止"));
  EXPECT_EQ(tools.call_count("ffmpeg"), 2);  // a hung cut tries no other strategy
  EXPECT_FALSE(bound.stop.load()) << kNotEndedByItsLimit.toStdString();
}

// A cut that spins on a hostile file uses the processor and writes error
// lines, but never a progress block: those signs keep it alive only up to
// five times its limit, and it ends as a hang, leaving no file.
TEST(ChildLimits, ACutBusyWithoutProgressEndsAtFiveTimesItsLimit) {
  QTemporaryDir work;
  FakeTools tools;
  tools.set_default("ffmpeg", FakeCall().runs("while :; do echo 'Invalid NAL unit size' >&2; "
                                              "i=0; while [ $i -lt 2000 ]; do i=$((i+1)); done; "
                                              "done"));
  StopAfter bound(kChildBound);
  ChildControl control;
  control.limits = {60, 1};
  control.cancel = &bound.stop;
  const QString target = work.filePath("out/piece.mp3");
  EXPECT_EQ(user_error_of([&] { run_ffmpeg_cut(work.filePath("in.mp3"), target, 0, 1, control); }),
            QStringLiteral("ffmpeg 无响应（5 秒无进度），已终止"));
  EXPECT_FALSE(bound.stop.load()) << kNotEndedByItsLimit.toStdString();
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  EXPECT_TRUE(QDir(work.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A cue 110 s after the only keyframe of a video is re-encoded: ffmpeg
// decodes 22,000 frames before the first one it writes, seconds without a
// progress report (3.5 s here, over 15 s on a loaded machine), but working
// all along. A limit of one second without a sign of work does not end it
// (its ceiling without progress put far off: the signs are tried here).
TEST(ChildLimits, AReencodeThatDecodesTowardADistantStartIsNotEnded) {
  testing::InstalledToolsOnly installed_tools;
  const QString source =
      testing::keyed_video("one_keyframe_120s.mp4",
                           {"testsrc=duration=120:size=320x240:rate=200",
                            testing::tone(120),
                            100000,
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}});
  QTemporaryDir work;
  StopAfter bound(kChildBound);
  ChildControl control;
  control.limits = {60, 1, 120};
  control.cancel = &bound.stop;
  const QString target = work.filePath("cue.mp4");
  EXPECT_EQ(run_ffmpeg_reencode_cut(source, target, 110.3, 112.3, control), CutResult::Written);
  EXPECT_FALSE(bound.stop.load()) << "the re-encode ran until the test's own bound";
  EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(ChildLimits, AStreamedOutputGoesToTheSinkAsItArrives) {
  ChildOptions options;
  options.watch = ChildWatch::OutputData;
  QByteArray received;
  int blocks = 0;
  options.stdout_sink = [&](QByteArrayView bytes) {
    received += bytes;
    ++blocks;
  };
  const ChildResult result =
      _run_checked(sh("head -c 3000000 /dev/zero | tr '\\0' o"), ChildControl{}, options);
  EXPECT_EQ(received.size(), 3000000);
  EXPECT_GT(blocks, 1);
  EXPECT_TRUE(result.stdout_text.isEmpty());

  // A progress report is read as it comes, never piled up.
  ChildOptions progress;
  watch_progress_blocks(progress);
  EXPECT_TRUE(_run_checked(sh("echo out_time_us=1; echo progress=continue"), {}, progress)
                  .stdout_text.isEmpty());

  // A sink that gives up ends the child; its error passes through.
  options.stdout_sink = [](QByteArrayView) { throw UserError("enough"); };
  EXPECT_EQ(user_error_of([&] { _run_checked(sh("while :; do echo x; done"), {}, options); }),
            QStringLiteral("enough"));
}

TEST(ChildLimits, AFloodedErrorOutputKeepsOnlyItsStartAndEnd) {
  const ChildResult result = _run_checked(
      sh("printf FIRST >&2; head -c 50000000 /dev/zero | tr '\\0' e >&2; printf LAST >&2"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_LE(result.stderr_text.size(), 2 * 64 * 1024 + 8);
  EXPECT_TRUE(result.stderr_text.startsWith("FIRST"));
  EXPECT_TRUE(result.stderr_text.endsWith("LAST"));
}

TEST(ChildLimits, ASignalIsNamed) {
  const ChildResult result = _run_checked(sh("kill -11 $$"));
  EXPECT_EQ(result.crash_signal, 11);
  EXPECT_LT(result.exit_code, 0);
  EXPECT_EQ(crash_reason("/usr/bin/ffmpeg", 11), QStringLiteral("ffmpeg 异常退出（信号 11）"));
  EXPECT_EQ(crash_reason("C:/ff/ffprobe.exe", 9), QStringLiteral("ffprobe 异常退出（信号 9）"));
}

TEST(ChildLimits, AGrandchildStopsWritingWhenTheCutEnds) {
  QTemporaryDir work;
  FakeTools tools;
  // The stand-in leaves a background job behind that keeps appending.
  tools.script("ffmpeg", {FakeCall().writes("piece").runs(
                             "( while :; do echo more >> \"$last\"; sleep 0.01; done ) "
                             ">/dev/null 2>&1 & echo $! > \"$last.pid\"; sleep 0.1")});
  const QString target = work.filePath("piece.mp3");
  // What it wrote has the grandchild's lines in it: no piece is made of it.
  EXPECT_EQ(user_error_of([&] { run_ffmpeg_cut(work.filePath("in.mp3"), target, 0, 1); }),
            QStringLiteral("ffmpeg 结束后仍有它启动的进程在运行，写出的文件不可信，已删除"));
  const qint64 grandchild = read_all(temporary_path_for(target) + ".pid").trimmed().toLongLong();
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(process_gone(grandchild)) << "the cut returned while its grandchild still ran";
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(temporary_path_for(target)));
}

// A grandchild that starts a session of its own leaves the child's process
// group; handed to us as an orphan, it still ends with the cut.
TEST(ChildLimits, AGrandchildInItsOwnSessionEndsWithTheCut) {
  become_child_subreaper();
  QTemporaryDir work;
  FakeTools tools;
  tools.script("ffmpeg",
               {FakeCall().writes("piece").runs(
                   "setsid sh -c 'echo $$ > \"$0.escaped\"; sleep 0.5; touch \"$0.late\"; "
                   "exec sleep 30' \"$last\" </dev/null >/dev/null 2>&1 & "
                   "while [ ! -s \"$last.escaped\" ]; do sleep 0.01; done")});
  const QString target = work.filePath("piece.mp3");
  run_ffmpeg_cut(work.filePath("in.mp3"), target, 0, 1);
  const QString temporary = temporary_path_for(target);
  const qint64 escaped = read_all(temporary + ".escaped").trimmed().toLongLong();
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(process_gone(escaped)) << "the grandchild in its own session outlived the cut";
  QThread::msleep(1000);
  EXPECT_FALSE(QFileInfo::exists(temporary + ".late")) << "it went on writing after the cut";
  if (!process_gone(escaped)) {
    ::kill(static_cast<pid_t>(escaped), SIGKILL);
  }
}

// Runs only inside the helper process that the next test starts and kills.
TEST(ChildLifetimeHelper, RunsAChildUntilKilled) {
  const QString pid_file = qEnvironmentVariable("MEDIASPLIT_HELPER_PID_FILE");
  if (pid_file.isEmpty()) {
    GTEST_SKIP() << "helper of ChildLifetime.NoChildOutlivesAKilledProgram";
  }
  _run_checked(sh("echo $$ > '" + pid_file + "'; exec sleep 60"));
}

TEST(ChildLifetime, NoChildOutlivesAKilledProgram) {
  QTemporaryDir work;
  const QString pid_file = work.filePath("child.pid");
  QProcess helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("MEDIASPLIT_HELPER_PID_FILE", pid_file);
  helper.setProcessEnvironment(environment);
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=ChildLifetimeHelper.RunsAChildUntilKilled"});
  ASSERT_TRUE(helper.waitForStarted());
  const qint64 child = wait_for_pid_in(pid_file);
  ASSERT_GT(child, 0);
  ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
  helper.waitForFinished(-1);
  EXPECT_TRUE(wait_until_gone(child));
  if (!process_gone(child)) {
    ::kill(static_cast<pid_t>(child), SIGKILL);
  }
}

}  // namespace
}  // namespace mediasplit
