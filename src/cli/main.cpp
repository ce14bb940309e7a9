// mediasplit-cli's entry point: reads arguments and stdin paths, then plans or runs the batch.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include "media/child_leftovers.h"
#include "engine/thread_count.h"
#include "cli/cli_front_end.h"
#include "cli/cli_options.h"
#include "cli/cli_sources.h"
#include "cli/console_output.h"
#include "cli/interrupt_notifier.h"
#include "cli/path_bytes.h"
#include "cli/plan_command.h"
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#include <variant>

using namespace mediasplit;

namespace {

const QString kErrorPrefix = QStringLiteral("mediasplit-cli: ");

// The arguments from their bytes: a path that is not UTF-8 must reach the
// source gathering recognisably, not as U+FFFD that names nothing.
QStringList arguments_from_bytes(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.append(decode_path_bytes(QByteArrayView(argv[i])));
  }
  return arguments;
}

QByteArray read_standard_input() {
  QFile input;
  if (!input.open(stdin, QIODevice::ReadOnly)) {
    return {};
  }
  return input.readAll();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Orphans of our children come to us, so that none outlives the run.
  mediasplit::become_child_subreaper();
  const ParsedCli parsed =
      parse_cli_options(arguments_from_bytes(argc, argv), QThread::idealThreadCount());
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    const QByteArray text = exit->text.toUtf8();
    std::FILE* stream = exit->to_stderr ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    return exit->status;
  }
  const CliOptions& options = std::get<CliOptions>(parsed);
  if (options.interface_language != InterfaceLanguage::Chinese &&
      !install_interface_translation(app, options.interface_language)) {
    std::fputs("mediasplit-cli: the English translation could not be loaded\n", stderr);
  }

#ifdef Q_OS_WIN
  const bool err_is_terminal = ::_isatty(::_fileno(stderr)) != 0;
#else
  const bool err_is_terminal = ::isatty(STDERR_FILENO) == 1;
#endif
  ConsoleOutput console(stdout, stderr, err_is_terminal);
  console.set_json_events(options.json_events && !options.plan);
  const QString current_dir = QDir::currentPath();
  const SplitSettings settings = anchor_settings_paths(options.settings, current_dir);
  // A cue file asked for by name is never swapped silently for a sidecar.
  if (const auto problem = cue_file_problem(settings.segment_file)) {
    console.error(kErrorPrefix + *problem);
    return kExitUsage;
  }

  const QStringList paths = with_standard_input_paths(options.paths, read_standard_input);
  // The walk's notes are log lines; with --plan, standard output holds JSON only.
  const bool plan = options.plan;
  // A named path that yields nothing fails a run or a plan; the others are still cut or planned.
  int path_problems = 0;
  std::vector<CliSource> sources = gather_cli_sources(
      paths, options.recursive, current_dir,
      [&console, &path_problems](const QString& problem) {
        console.error(kErrorPrefix + problem);
        ++path_problems;
      },
      [&console, plan](const QString& note) {
        if (plan) {
          console.error(note);
        } else {
          console.log_line(note);
        }
      });
  if (sources.empty()) {
    console.error(kErrorPrefix + QStringLiteral("no media files found"));
    return kExitUsage;
  }
  if (options.shard) {
    const auto gathered = static_cast<qsizetype>(sources.size());
    sources = select_shard(sources, *options.shard);
    if (sources.empty()) {
      // A job array's empty member is no failure.
      console.error(kErrorPrefix + QStringLiteral("shard %1/%2 is empty: none of the %3 media "
                                                  "files falls into it")
                                       .arg(options.shard->index)
                                       .arg(options.shard->count)
                                       .arg(gathered));
      return kExitOk;
    }
  }

  const auto with_path_problems = [path_problems](int status) {
    return status == kExitOk && path_problems > 0 ? kExitFailed : status;
  };
  if (options.plan) {
    return with_path_problems(run_plan_command(sources, settings, stdout, console));
  }

  QStringList source_items;
  for (const CliSource& source : sources) {
    source_items.append(source.path);
  }
  CliFrontEnd front_end(console);
#ifdef SIGHUP
  const InterruptNotifier on_signal(
      [&front_end](int signal) {
        signal == SIGINT ? front_end.interrupt() : front_end.terminate(signal);
      },
      {SIGINT, SIGTERM, SIGHUP});
#else
  const InterruptNotifier on_signal(
      [&front_end](int signal) {
        signal == SIGINT ? front_end.interrupt() : front_end.terminate(signal);
      },
      {SIGINT, SIGTERM});
#endif
  const int status = front_end.run(RunRequest{
      settings, source_items, clamp_thread_count(options.threads, QThread::idealThreadCount())});
  return with_path_problems(status);
}
