// Runs FFmpeg children to their end, cancel flag or time limit, and reads their output.
#include "media/child_process.h"

#include "media/bounded_output.h"
#include "media/child_leftovers.h"
#include "media/child_registry.h"
#include "media/ffmpeg_log.h"
#include "media/media_ops_p.h"
#include "media/user_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>
#include <cstdlib>
#include <exception>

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
  throw UserError(QCoreApplication::translate("Media", "程序正在退出，不再启动 ") + QFileInfo(program).fileName());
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
  return QCoreApplication::translate("Media", "%1 异常退出（信号 %2）").arg(tool_name(program)).arg(signal);
}

ChildResult _run_checked(const QStringList& cmd, const ChildControl& control, const QString& target) {
  ChildOptions options;
  options.target = target;
  return _run_checked(cmd, control, options);
}

ChildResult _run_checked(const QStringList& cmd, const ChildControl& control,
                         const ChildOptions& options) {
  ChildRegistry* children = control.children;
  if (cmd.isEmpty()) {
    throw UserError(QCoreApplication::translate("Media", "没有要运行的程序"));
  }
  if (children != nullptr && children->closed()) {
    refuse_at_shutdown(cmd.first());
  }
  QProcess process;
  process.setProgram(cmd.first());
  process.setArguments(cmd.mid(1));
  const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::Id128);
  configure_start(process, mark);

  // Both pipes are drained as data arrives (the waits below emit the
  // signals), so a child flooding either of them never stalls, and what is
  // kept of its error output stays bounded.
  BoundedOutput error_output;
  QByteArray standard_output;
  ProgressBlocks progress;
  QElapsedTimer since_start;
  QElapsedTimer since_progress;
  std::exception_ptr sink_failure;
  auto take_stdout = [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty() || sink_failure) {
      return;
    }
    if ((options.watch == ChildWatch::OutputData) ||
        (options.watch == ChildWatch::ProgressBlocks && progress.feed(chunk))) {
      since_progress.restart();
    }
    if (!options.stdout_sink) {
      // A progress report is read, not kept: a long cut prints one every
      // half second.
      if (options.watch != ChildWatch::ProgressBlocks) {
        standard_output += chunk;
      }
      return;
    }
    try {
      options.stdout_sink(chunk);
    } catch (...) {
      sink_failure = std::current_exception();
    }
  };
  auto take_stderr = [&] { error_output.append(process.readAllStandardError()); };
  QObject::connect(&process, &QProcess::readyReadStandardOutput, take_stdout);
  QObject::connect(&process, &QProcess::readyReadStandardError, take_stderr);

  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    throw UserError(process.errorString());
  }
  since_start.start();
  since_progress.start();
  const qint64 pid = process.processId();
  QStringList targets = options.other_targets;
  if (!options.target.isEmpty()) {
    targets.prepend(options.target);
  }
  const auto remove_targets = [&targets] {
    for (const QString& target : targets) {
      QFile::remove(target);
    }
  };
  if (children != nullptr && !children->add(pid, targets)) {
    // Closed between the check and the start: this child must not write on.
    _end_our_child(process);
    remove_targets();
    refuse_at_shutdown(cmd.first());
  }
  // The child is over only when all it started is gone: until then one of
  // them may still write into its files.
  auto finish = [&] {
    const bool left_something = end_leftover_group(pid);
    end_marked_orphans(mark);
    if (children != nullptr) {
      children->remove(pid);
      if (children->closed()) {
        remove_targets();
      }
    }
    return left_something;
  };

  const QString name = tool_name(cmd.first());
  const int whole_limit_s =
      options.watch == ChildWatch::WholeRun ? control.limits.probe_timeout_s : 0;
  const int stall_limit_s =
      options.watch == ChildWatch::WholeRun ? 0 : control.limits.stall_timeout_s;
  QString ended_because;
  while (!process.waitForFinished(kPollMs) && process.state() != QProcess::NotRunning) {
    if (sink_failure) {
      break;
    }
    if (control.cancel != nullptr && control.cancel->load()) {
      ended_because = QCoreApplication::translate("Media", "%1 已被停止").arg(name);
      break;
    }
    if (whole_limit_s > 0 && since_start.hasExpired(qint64{whole_limit_s} * 1000)) {
      ended_because = QCoreApplication::translate("Media", "%1 无响应（%2 秒），已终止").arg(name).arg(whole_limit_s);
      break;
    }
    if (stall_limit_s > 0 && since_progress.hasExpired(qint64{stall_limit_s} * 1000)) {
      ended_because = QCoreApplication::translate("Media", "%1 无响应（%2 秒无进度），已终止").arg(name).arg(stall_limit_s);
      break;
    }
  }
  if (sink_failure || !ended_because.isEmpty()) {
    _end_our_child(process);
    finish();
    if (sink_failure) {
      std::rethrow_exception(sink_failure);
    }
    throw UserError(ended_because);
  }
  // What arrived after the last signal.
  take_stdout();
  take_stderr();
  if (finish() && !targets.isEmpty()) {
    remove_targets();
    throw UserError(QCoreApplication::translate("Media", "%1 结束后仍有它启动的进程在运行，写出的文件不可信，已删除").arg(name));
  }
  if (sink_failure) {
    std::rethrow_exception(sink_failure);
  }

  ChildResult result;
  result.stdout_text = decode_output(standard_output);
  result.stderr_text = decode_output(error_output.bytes());
  if (process.exitStatus() == QProcess::NormalExit) {
    result.exit_code = process.exitCode();
  } else {
    // Killed or crashed: never reported as success.
    result.crash_signal = process.exitCode();
    result.exit_code = process.exitCode() != 0 ? -std::abs(process.exitCode()) : -1;
  }
  return result;
}

}  // namespace mediasplit
