// The window's command line: start paths, or --help/--version/usage text and exit status.
#pragma once

#include <optional>
#include <variant>

#include <QString>
#include <QStringList>

namespace mediasplit {

class AudioSplitterApp;

// The window's command line: `mediasplit [PATH...]`, as a desktop's "Open
// with" starts it, plus --help and --version.
struct AppStart {
  QStringList paths;  // files and folders to put into the source list
};

// --help, --version or a usage error: print `text` and exit with `status`.
struct AppExit {
  int status = 0;
  QString text;
  bool to_stderr = false;
};

using ParsedAppArguments = std::variant<AppStart, AppExit>;

// `arguments` as main() gets them (program name first), after the toolkit has
// taken its own options out.
ParsedAppArguments parse_app_arguments(const QStringList& arguments);

// --help or --version among raw arguments, answered before any window system
// is needed (a terminal without a display, help2man); nothing otherwise.
std::optional<AppExit> early_app_exit(const QStringList& arguments);
QStringList raw_app_arguments(int argc, char** argv);

// Puts the media among `paths` into the window's source list as its file
// picker would (a folder gives the media directly in it); relative paths are
// taken from `current_dir`. A path that names nothing gets a line on standard
// error; those paths are returned.
QStringList open_startup_paths(AudioSplitterApp& app, const QStringList& paths,
                               const QString& current_dir);

// Writes an AppExit's text to standard output or standard error.
int print_app_exit(const AppExit& exit);

}  // namespace mediasplit
