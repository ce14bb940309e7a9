#include "cli/plan_command.h"

#include "cli/cli_options.h"
#include "cli/plan_json.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "split/one_file_split.h"

#include <exception>

namespace mediasplit {

int run_plan_command(const std::vector<CliSource>& sources, const SplitSettings& settings,
                     std::FILE* out, ConsoleOutput& console) {
  if (!has_ffmpeg()) {
    console.error(kMissingToolsTitle + QStringLiteral(": ") + missing_tools_message());
    return kExitUsage;
  }
  const LogSink to_stderr = [&console](const QString& line) { console.error(line); };
  int status = kExitOk;
  for (const CliSource& source : sources) {
    QByteArray line;
    try {
      line = plan_json_line(source.listed,
                            plan_single_file(settings, source.path, std::nullopt, to_stderr));
    } catch (const std::exception& error) {
      line = plan_error_json_line(source.listed, error_message(error));
      status = kExitFailed;
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
    std::fflush(out);
  }
  return status;
}

}  // namespace mediasplit
