// --plan: one JSON line per medium's plan, nothing cut or created.
#pragma once

#include <cstdio>
#include <vector>

#include "plan/split_settings.h"
#include "cli/cli_sources.h"
#include "cli/console_output.h"

namespace mediasplit {

// --plan: plans every medium in order without cutting or creating anything
// and writes one JSON line per medium to `out`; the plans' own log lines
// (the subtitle method's) go to standard error. Returns the exit status: 0,
// 1 when some plan failed, 2 when a tool is missing, 130 after Ctrl+C.
int run_plan_command(const std::vector<CliSource>& sources, const SplitSettings& settings,
                     std::FILE* out, ConsoleOutput& console);

}  // namespace mediasplit
