// Runs children to their end, cancel flag or time limit, and reads their output.
#include "media/child_process.h"

#include <cstdlib>
#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "media/bounded_output.h"
#include "media/child_activity.h"
#include "media/child_leftovers.h"
#include "media/child_registry.h"
#include "media/media_ops_p.h"
#include "media/user_error.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>

#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace mediasplit {

namespace {

// How often a running child is checked against the cancel flag and its limit.
constexpr int kPollMs = 50;

// Child output as text in the system's encoding, every line end as "\n".
QString decode_output(const QByteArray& bytes) {
  QString text = QString::fromLocal8Bit(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// "ffmpeg" for "/usr/bin/ffmpeg" and "C:\…\ffmpeg.exe" alike.
QString tool_name(const QString& program) { return QFileInfo(program).completeBaseName(); }

void refuse_at_shutdown(const QString& program) {
  throw UserError(QCoreApplication::translate("Media", "程序正在退出，不再启动 ") +
                  QFileInfo(program).fileName());
}

}  // namespace

void _end_our_child(QProcess& process) {
#ifndef Q_OS_WIN
  if (const qint64 pid = process.processId(); pid > 0) {
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
  }
#endif
  process.kill();
  process.waitForFinished(-1);
}

void _start_as_our_child(QProcess& process) {
#ifdef Q_OS_WIN
  process.setCreateProcessArgumentsModifier(_win_no_window_options());
#else
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] {
    // A process group of its own: a Ctrl+C typed in the terminal reaches
    // only us, and we decide how a stop ends (the piece being cut finishes).
    ::setpgid(0, 0);
#ifdef Q_OS_LINUX
    // Whatever ends us, the child goes too; if we are already gone, it
    // must not start at all.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      ::_exit(127);
    }
#else
    (void)parent;
#endif
  });
#endif
}

namespace {

void configure_start(QProcess& process, const QByteArray& mark) {
  // No prompt of a child may wait for our input.
  process.setStandardInputFile(QProcess::nullDevice());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildMarkVariable), QString::fromLatin1(mark));
  process.setProcessEnvironment(environment);
  _start_as_our_child(process);
}

}  // namespace

QString crash_reason(const QString& program, int signal) {
  return QCoreApplication::translate("Media", "%1 异常退出（信号 %2）")
      .arg(tool_name(program))
      .arg(signal);
}

ChildResult _run_checked(const QStringList& cmd, const ChildControl& control,
                         const QString& target) {
  ChildOptions options;
  options.target = target;
  return _run_checked(cmd, control, options);
}

namespace {

// How often a running child's processor time and reads are looked at.
constexpr qint64 kActivityLookMs = 250;

// One run of a child, from its start to what it left. Both pipes are
// drained as data arrives (the waits emit the signals), so a child flooding
// either of them never stalls, and what is kept of its error output stays
// bounded.
class ChildRun {
 public:
  ChildRun(const QStringList& cmd, const ChildControl& control, const ChildOptions& options)
      : cmd_(cmd), control_(control), options_(options), name_(tool_name(cmd.first())) {
    targets_ = options.other_targets;
    if (!options.target.isEmpty()) {
      targets_.prepend(options.target);
    }
  }

  // Starts the child and registers it with its files; throws when it
  // cannot start or the program is shutting down.
  void start();
  // Waits until the child ends by itself (empty), or why it must be ended:
  // a stop, its time limit, or its output sink that gave up (sink_failed).
  QString wait();
  bool sink_failed() const { return static_cast<bool>(sink_failure_); }
  // Ends the child early and throws why.
  [[noreturn]] void end_early(const QString& because);
  // What the child that ended by itself left; throws when something it
  // started outlived it while it had files to write.
  ChildResult collect();

 private:
  void take_stdout();
  void take_stderr() {
    const QByteArray chunk = process_.readAllStandardError();
    if (!chunk.isEmpty()) {
      error_output_.append(chunk);
      since_sign_.restart();  // it still tells what it does
    }
  }
  // Why the running child must be ended now, empty while it may go on.
  QString reason_to_end();
  // Ends whatever the child left running; true when something was.
  bool finish();
  void remove_targets() const {
    for (const QString& target : targets_) {
      QFile::remove(target);
    }
  }

  const QStringList& cmd_;
  const ChildControl& control_;
  const ChildOptions& options_;
  const QString name_;
  QStringList targets_;
  QProcess process_;
  QByteArray mark_ = QUuid::createUuid().toByteArray(QUuid::Id128);
  qint64 pid_ = 0;
  BoundedOutput error_output_;
  QByteArray standard_output_;
  QElapsedTimer since_start_;
  QElapsedTimer since_sign_;
  QElapsedTimer since_progress_;
  QElapsedTimer since_activity_look_;
  std::optional<ActivityWatch> activity_;
  std::exception_ptr sink_failure_;
};

void ChildRun::start() {
  process_.setProgram(cmd_.first());
  process_.setArguments(cmd_.mid(1));
  configure_start(process_, mark_);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { take_stdout(); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { take_stderr(); });
  process_.start(QIODevice::ReadOnly);
  if (!process_.waitForStarted(-1)) {
    throw UserError(process_.errorString());
  }
  since_start_.start();
  since_sign_.start();
  since_progress_.start();
  since_activity_look_.start();
  pid_ = process_.processId();
  activity_.emplace(pid_);
  activity_->moved();  // where its work is counted from
  ChildRegistry* children = control_.children;
  if (children != nullptr && !children->add(pid_, targets_)) {
    // Closed between the check and the start: this child must not write on.
    _end_our_child(process_);
    remove_targets();
    refuse_at_shutdown(cmd_.first());
  }
}

void ChildRun::take_stdout() {
  const QByteArray chunk = process_.readAllStandardOutput();
  if (chunk.isEmpty() || sink_failure_) {
    return;
  }
  const bool watched = options_.watch == ChildWatch::Progress && options_.progress;
  if (options_.watch == ChildWatch::OutputData || (watched && options_.progress(chunk))) {
    since_sign_.restart();
    since_progress_.restart();
  }
  if (!options_.stdout_sink) {
    // A progress report is read, not kept: a long cut prints one every
    // half second.
    if (options_.watch != ChildWatch::Progress) {
      standard_output_ += chunk;
    }
    return;
  }
  try {
    options_.stdout_sink(chunk);
  } catch (...) {
    sink_failure_ = std::current_exception();
  }
}

QString ChildRun::reason_to_end() {
  if (control_.cancel != nullptr && control_.cancel->load()) {
    return QCoreApplication::translate("Media", "%1 已被停止").arg(name_);
  }
  if (options_.watch == ChildWatch::WholeRun) {
    const int limit_s = control_.limits.probe_timeout_s;
    if (limit_s > 0 && since_start_.hasExpired(qint64{limit_s} * 1000)) {
      return QCoreApplication::translate("Media", "%1 无响应（%2 秒），已终止")
          .arg(name_)
          .arg(limit_s);
    }
    return {};
  }
  const int limit_s = control_.limits.stall_timeout_s;
  if (limit_s <= 0) {
    return {};
  }
  // A child that decodes its way to a distant start writes nothing for a
  // long time, but uses the processor and reads its source.
  if (since_activity_look_.hasExpired(kActivityLookMs)) {
    since_activity_look_.restart();
    if (activity_->moved()) {
      since_sign_.restart();
    }
  }
  const qint64 ceiling_s = qint64{control_.limits.busy_stall_limits} * limit_s;
  const bool no_sign = since_sign_.hasExpired(qint64{limit_s} * 1000);
  if (no_sign || (ceiling_s > 0 && since_progress_.hasExpired(ceiling_s * 1000))) {
    return QCoreApplication::translate("Media", "%1 无响应（%2 秒无进度），已终止")
        .arg(name_)
        .arg(no_sign ? qint64{limit_s} : ceiling_s);
  }
  return {};
}

QString ChildRun::wait() {
  while (!process_.waitForFinished(kPollMs) && process_.state() != QProcess::NotRunning) {
    if (sink_failure_) {
      return {};
    }
    if (QString reason = reason_to_end(); !reason.isEmpty()) {
      return reason;
    }
  }
  return {};
}

bool ChildRun::finish() {
  // The child is over only when all it started is gone: until then one of
  // them may still write into its files.
  const bool left_something = end_leftover_group(pid_);
  end_marked_orphans(mark_);
  if (ChildRegistry* children = control_.children; children != nullptr) {
    children->remove(pid_);
    if (children->closed()) {
      remove_targets();
    }
  }
  return left_something;
}

void ChildRun::end_early(const QString& because) {
  _end_our_child(process_);
  finish();
  if (sink_failure_) {
    std::rethrow_exception(sink_failure_);
  }
  throw UserError(because);
}

ChildResult ChildRun::collect() {
  // What arrived after the last signal.
  take_stdout();
  take_stderr();
  if (finish() && !targets_.isEmpty()) {
    remove_targets();
    throw UserError(QCoreApplication::translate(
                        "Media", "%1 结束后仍有它启动的进程在运行，写出的文件不可信，已删除")
                        .arg(name_));
  }
  if (sink_failure_) {
    std::rethrow_exception(sink_failure_);
  }
  ChildResult result;
  result.stdout_text = decode_output(standard_output_);
  result.stderr_text = decode_output(error_output_.bytes());
  if (process_.exitStatus() == QProcess::NormalExit) {
    result.exit_code = process_.exitCode();
  } else {
    // Killed or crashed: never reported as success.
    result.crash_signal = process_.exitCode();
    result.exit_code = process_.exitCode() != 0 ? -std::abs(process_.exitCode()) : -1;
  }
  return result;
}

}  // namespace

ChildResult _run_checked(const QStringList& cmd, const ChildControl& control,
                         const ChildOptions& options) {
  if (cmd.isEmpty()) {
    throw UserError(QCoreApplication::translate("Media", "没有要运行的程序"));
  }
  if (control.children != nullptr && control.children->closed()) {
    refuse_at_shutdown(cmd.first());
  }
  ChildRun run(cmd, control, options);
  run.start();
  const QString ended_because = run.wait();
  if (run.sink_failed() || !ended_because.isEmpty()) {
    run.end_early(ended_because);
  }
  return run.collect();
}

}  // namespace mediasplit
