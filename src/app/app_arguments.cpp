// Parses the window's command line and opens the paths it names in the source list.
#include "app/app_arguments.h"

#include <cstdio>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "sources/source_paths.h"
#include "ui/main_window.h"
#include "app/audio_splitter_app.h"

namespace mediasplit {

namespace {

// Used in the usage, version and error texts, so they read the same whatever path the program was
// started by.
const QString kProgram = QStringLiteral("mediasplit");

const QString kDescription = QStringLiteral(
    "The mediasplit window: cuts many audio and video files into pieces with ffmpeg.\n"
    "The media among the PATHs (files, and the media directly inside folders) start\n"
    "in its source list. mediasplit-cli does the same work without a window.");

// Shared by the full parse and the early one, so both know the same options. The options are
// members because help_or_version asks the parser about these same objects.
struct AppParser {
  QCommandLineParser parser;
  QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{QStringLiteral("version"),
                             QStringLiteral("Show the version and exit.")};

  // Help and version are added as ordinary options, so Qt does not act on them itself and the
  // caller decides what is printed and when to exit.
  AppParser() {
    parser.setApplicationDescription(kDescription);
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Media files or folders for the source list."),
                                 QStringLiteral("[PATH...]"));
  }

  QString help_text() const {
    // Qt's usage line names the executable by its full path; tools name themselves.
    QString text = parser.helpText();
    // Drops Qt's first line up to and including its newline. Without a newline indexOf gives -1,
    // the cut starts at 0 and the whole text stays.
    text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral("Usage: ") + kProgram + QStringLiteral(" [options] [PATH...]\n") + text;
  }

  // Meaningful only after parser.parse() has run. Help wins when both options are given, and
  // nullopt means that neither was.
  std::optional<AppExit> help_or_version() const {
    if (parser.isSet(help)) {
      return AppExit{0, help_text(), false};
    }
    if (parser.isSet(version)) {
      return AppExit{0,
                     kProgram + QStringLiteral(" ") + QStringLiteral(MEDIASPLIT_VERSION) +
                         QStringLiteral("\n"),
                     false};
    }
    return std::nullopt;
  }
};

}  // namespace

ParsedAppArguments parse_app_arguments(const QStringList& arguments) {
  AppParser app_parser;
  // parse() only reports a failure, where process() would print and exit by itself. It is checked
  // before help, so "--help --bogus" ends with status 2 and the error on stderr.
  if (!app_parser.parser.parse(arguments)) {
    return AppExit{2,
                   kProgram + QStringLiteral(": ") + app_parser.parser.errorText() +
                       QStringLiteral("\nTry '") + kProgram +
                       QStringLiteral(" --help' for more information.\n"),
                   true};
  }
  if (auto exit = app_parser.help_or_version()) {
    return *exit;
  }
  // The paths are passed on as typed; whether they exist is checked in open_startup_paths.
  return AppStart{app_parser.parser.positionalArguments()};
}

// Reports no errors: a plain start and a bad option both give nullopt, unless help or version was
// recognised as well.
std::optional<AppExit> early_app_exit(const QStringList& arguments) {
  // The toolkit's own options (-platform, -style …) are still among the raw
  // arguments and count as unknown here, but the parser marks what it found.
  AppParser app_parser;
  app_parser.parser.parse(arguments);
  return app_parser.help_or_version();
}

// Keeps argv[0], since the parser takes the first entry for the program name and skips it. The
// bytes are decoded with the encoding of the locale.
QStringList raw_app_arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
  return arguments;
}

// Returns the paths that do not exist, spelled as the user typed them. A missing path does not
// keep the others from being opened.
QStringList open_startup_paths(AudioSplitterApp& app, const QStringList& paths,
                               const QString& current_dir) {
  QStringList existing;
  QStringList missing;
  for (const QString& path : paths) {
    // Relative paths are joined to the given folder, not to the working directory of the process:
    // "a.mp3" with "/music" becomes "/music/a.mp3". Absolute paths ignore that folder.
    const QString absolute = normalize_source_path(QDir(current_dir).absoluteFilePath(path));
    if (QFileInfo::exists(absolute)) {
      existing.append(absolute);
    } else {
      missing.append(path);
      const QByteArray line =
          (kProgram + QStringLiteral(": ") + path + QStringLiteral(": no such file or folder\n"))
              .toUtf8();
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
  }
  // The false keeps to media directly inside a folder, as the help text promises.
  const QStringList media = _expand_to_files(existing, false);
  // Existing paths without any media leave the window untouched and are not reported as missing
  // either.
  if (!media.isEmpty()) {
    app.root()._append_source(media);
  }
  return missing;
}

// Writes the text as UTF-8 bytes by length and flushes, so that it is out before the caller ends
// the process. The returned status is meant as the exit code.
int print_app_exit(const AppExit& exit) {
  const QByteArray bytes = exit.text.toUtf8();
  std::FILE* stream = exit.to_stderr ? stderr : stdout;
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
  return exit.status;
}

}  // namespace mediasplit
