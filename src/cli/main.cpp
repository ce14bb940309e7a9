#include "cli/cli_front_end.h"
#include "cli/cli_options.h"
#include "cli/cli_sources.h"
#include "cli/console_output.h"
#include "cli/interrupt_notifier.h"
#include "cli/plan_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#include <variant>

using namespace mediasplit;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const ParsedCli parsed = parse_cli_options(app.arguments(), QThread::idealThreadCount());
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    const QByteArray text = exit->text.toUtf8();
    std::FILE* stream = exit->to_stderr ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    return exit->status;
  }
  const CliOptions& options = std::get<CliOptions>(parsed);

#ifdef Q_OS_WIN
  const bool err_is_terminal = ::_isatty(::_fileno(stderr)) != 0;
#else
  const bool err_is_terminal = ::isatty(STDERR_FILENO) == 1;
#endif
  ConsoleOutput console(stdout, stderr, err_is_terminal);
  const QString current_dir = QDir::currentPath();
  const std::vector<CliSource> sources =
      gather_cli_sources(options.paths, options.recursive, current_dir);
  if (sources.empty()) {
    console.error(QStringLiteral("mediasplit-cli: no media files found"));
    return kExitUsage;
  }
  const SplitSettings settings = anchor_settings_paths(options.settings, current_dir);

  if (options.plan) {
    return run_plan_command(sources, settings, stdout, console);
  }

  QStringList source_items;
  for (const CliSource& source : sources) {
    source_items.append(source.path);
  }
  CliFrontEnd front_end(settings, console);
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
  return front_end.run(source_items, options.thread_text);
}
