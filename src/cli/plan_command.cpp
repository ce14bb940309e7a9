// --plan: plans each medium on a worker thread, so Ctrl+C still ends a running probe.
#include "cli/plan_command.h"

#include <atomic>
#include <exception>
#include <thread>

#include <QEventLoop>
#include <QObject>

#include "media/child_registry.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "plan/copy_indices.h"
#include "outputs/earlier_pieces.h"
#include "engine/one_file_split.h"
#include "cli/cli_options.h"
#include "cli/interrupt_notifier.h"
#include "cli/plan_json.h"

namespace mediasplit {

namespace {

void write_bytes(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

int run_plan_command(const std::vector<CliSource>& sources, const SplitSettings& settings,
                     std::FILE* out, ConsoleOutput& console) {
  if (!has_ffmpeg()) {
    console.error(missing_tools_title() + QStringLiteral(": ") + missing_tools_message());
    return kExitUsage;
  }

  // The plans are made on a thread of their own so that Ctrl+C is heard
  // while a probe or a speech analysis runs: it ends that child (the
  // analysis then removes its temporary WAV) and nothing more is printed.
  ChildRegistry children;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> any_failed{false};
  QObject context;
  QEventLoop loop;

  std::thread planner([&] {
    const LogSink to_stderr = [](const QString& line) {
      write_bytes(stderr, (line + QLatin1Char('\n')).toUtf8());
    };
    // Same-named sources get their copy indices by list order, as in a run.
    QStringList paths;
    for (const CliSource& source : sources) {
      paths.append(source.path);
    }
    const std::vector<int> copy_indices = assign_copy_indices(paths, settings);
    // The probes and analyses of a plan are bounded like those of a run.
    ChildControl control(&children);
    control.limits = settings.child_limits;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const CliSource& source = sources[i];
      QByteArray line;
      try {
        line = plan_json_line(
            source.listed,
            plan_single_file(settings, source.path, std::nullopt, to_stderr, control,
                             copy_indices[i], earlier_pieces_for(settings, source.path)));
      } catch (const std::exception& error) {
        line = plan_error_json_line(source.listed, error_message(error));
        any_failed.store(true);
      }
      if (interrupted.load()) {
        break;  // this plan may have failed only because its child was ended
      }
      write_bytes(out, line);
    }
    QMetaObject::invokeMethod(
        &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  const InterruptNotifier on_ctrl_c([&] {
    interrupted.store(true);
    children.terminate_all();
  });
  loop.exec();
  planner.join();

  if (interrupted.load()) {
    return kExitInterrupted;
  }
  return any_failed.load() ? kExitFailed : kExitOk;
}

}  // namespace mediasplit
