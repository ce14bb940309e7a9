// What one mediasplit-cli invocation asks for, and the program's exit statuses.
#pragma once

#include <optional>
#include <variant>

#include <QString>
#include <QStringList>

#include "plan/split_settings.h"
#include "cli/shard.h"
#include "language/interface_language.h"

namespace mediasplit {

// Exit statuses of mediasplit-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // some medium failed
inline constexpr int kExitUsage = 2;          // bad usage, no media, missing tools
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// What one invocation asks for. The entry texts stay text, exactly as the
// window's entries hold them: they are read as numbers per file.
struct CliOptions {
  QStringList paths;  // media files and folders, as given; "-": the list on standard input
  bool recursive = false;
  bool plan = false;
  int threads = 1;             // worker threads asked for (-j), at least 1
  std::optional<Shard> shard;  // --shard K/N: only the gathered files of member K
  bool json_events = false;    // --log-format json: standard output as JSON lines
  // --lang: the language of the run's log lines, statuses and errors.
  InterfaceLanguage interface_language = InterfaceLanguage::Chinese;
  SplitSettings settings;
};

// --help, --version or a usage error: print `text` and exit with `status`.
struct CliExit {
  int status = kExitOk;
  QString text;
  bool to_stderr = false;
};

using ParsedCli = std::variant<CliOptions, CliExit>;

// `arguments` as main() gets them (program name first). `processor_count`
// gives the default thread count, min(4, processors), as the window offers it.
ParsedCli parse_cli_options(const QStringList& arguments, int processor_count);

}  // namespace mediasplit
