// Parses mediasplit-cli's options into settings, and writes its help and usage errors.
#include "cli/cli_options.h"

#include <algorithm>
#include <optional>

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "plan/split_method.h"
#include "plan/split_settings.h"
#include "engine/thread_count.h"

namespace mediasplit {

namespace {

// Printed in the usage line, the version line and both lines of a usage error, so these texts
// agree however the program was started. kDescription spells the name out again in its example, so
// a rename has to touch that text too.
const QString kProgram = QStringLiteral("mediasplit-cli");

// Qt prints this between the usage line and the option list and keeps the line breaks as they
// stand, so new text has to be wrapped by hand.
const QString kDescription = QStringLiteral(
    "Cut audio and video files into pieces with ffmpeg, as the mediasplit window does.\n"
    "PATHs are media files or folders; the pieces go into a \"split_output\" folder\n"
    "inside the output folder, or inside each file's own folder. A PATH of \"-\" reads\n"
    "the paths from standard input, one per line (find ... | mediasplit-cli -).");

// Appended by help_text, as QCommandLineParser has no place for text after its option list. The
// statuses are written here as plain numbers while the code uses constants and sums, so both have
// to change together: CliFrontEnd::terminate returns 128 + signal, which gives 129 for SIGHUP (1)
// and 143 for SIGTERM (15). The event keys likewise describe what the JSON writers put out.
const QString kEpilogue = QStringLiteral(
    "\n"
    "Methods:\n"
    "  equal_parts     --parts pieces of equal length\n"
    "  fixed_seconds   pieces of --seconds each (--only-first: the first one only;\n"
    "                  shorter files are copied unchanged)\n"
    "  random_seconds  lengths between --min and --max, the same sequence for every file\n"
    "  subtitle_items  one piece per cue of --cue-file, or of the .srt/.vtt/.lrc/.txt\n"
    "                  beside each medium\n"
    "  silence         a cut in the middle of every silence of at least --min-silence\n"
    "                  seconds under --silence-db; pieces shorter than --min-piece\n"
    "                  join a neighbour; leading and trailing silence dropped\n"
    "\n"
    "Shards: --shard K/N keeps, of the gathered files, those whose path below the\n"
    "PATH they were found under falls into member K of N (a stable hash of that\n"
    "path). Machines that mount one share at different places pick the same files;\n"
    "the N members together cut every file once. An empty member exits with 0.\n"
    "\n"
    "Video pieces: a copy starts at the keyframe at or before the planned start;\n"
    "MP4 and MOV pieces hide the frames before it (an edit list) and play from the\n"
    "planned start. A piece whose copy would start too early (see --exact) is\n"
    "re-encoded at its planned times instead (H.264/AAC; VP9/Opus for WebM),\n"
    "within one frame.\n"
    "\n"
    "Damaged sources: every written piece is decoded before it takes its name; a\n"
    "piece that holds less than half its planned sound (or, under one second, no\n"
    "whole frame) is not kept and the file fails. --plan follows the duration the\n"
    "file's header declares: a truncated or damaged file may yield fewer pieces.\n"
    "\n"
    "Without --plan, every log line goes to standard output (with --log-format json,\n"
    "as JSON lines among the piece, file and run events); status changes and,\n"
    "on a terminal, a progress bar go to standard error. Ctrl+C stops after the\n"
    "pieces in progress; a second Ctrl+C ends ffmpeg at once and removes what it\n"
    "was writing.\n"
    "\n"
    "JSON events (--log-format json), one object per line, keys in this order:\n"
    "  {\"event\":\"log\", \"text\": string}\n"
    "  {\"event\":\"piece\", \"file\": string (the source), \"target\": string (the\n"
    "   piece), \"start\": number, \"end\": number (seconds, 6 decimals),\n"
    "   \"text\": string or null (the cue's or line's text), and for the lines of\n"
    "   a .txt only \"align_score\": number (0-1, 3 decimals; under 0.5: possibly\n"
    "   misaligned), \"chars_per_second\": number (2 decimals)}\n"
    "  {\"event\":\"file\", \"file\": string, \"outcome\": \"processed\", \"copied\",\n"
    "   \"failed\" or \"stopped\", \"error\": string (failed) or null}\n"
    "  {\"event\":\"run\", \"version\": 1, \"processed\", \"copied\", \"failed\",\n"
    "   \"stopped\": numbers of files, \"manifests_failed\": number of folders whose\n"
    "   metadata.csv could not be written} -- last, once per run\n"
    "\n"
    "Exit status:\n"
    "  0    every medium was processed or copied (or planned, with --plan)\n"
    "  1    some medium failed, a named path is missing or not a regular\n"
    "       file or folder, or a metadata.csv could not be written\n"
    "  2    bad usage, no media found, a --cue-file that can't be read, or\n"
    "       ffmpeg/ffprobe missing\n"
    "  130  stopped with Ctrl+C\n"
    "  129, 143  ended by SIGHUP or SIGTERM (ffmpeg ended, unfinished pieces removed)\n");

// Takes a bare message without a closing newline, because the second line follows directly. "no
// PATH given" becomes "mediasplit-cli: no PATH given", then "Try 'mediasplit-cli --help' for more
// information." The read steps and the parser's own errors all go through here, so they share one
// form and the status kExitUsage.
CliExit usage_error(const QString& message) {
  return CliExit{kExitUsage,
                 kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + kProgram +
                     QStringLiteral(" --help' for more information.\n"),
                 true};
}

// Feeds both the --method description and the error of read_method, so the names offered in the
// help are the ones listed after a wrong choice.
QString method_names() { return split_method_names(); }

// Compares the text as typed: "Auto" or " auto" matches nothing and gives an empty result, which
// read_exact turns into a usage error. A new mode needs a branch here, and its word in the help of
// --exact and in that error.
std::optional<ExactMode> parse_exact_mode(const QString& text) {
  if (text == QLatin1String("auto")) {
    return ExactMode::Auto;
  }
  if (text == QLatin1String("always")) {
    return ExactMode::Always;
  }
  if (text == QLatin1String("never")) {
    return ExactMode::Never;
  }
  return std::nullopt;
}

// Builds the help from three parts: our own usage line, Qt's text without its first line, and
// kEpilogue. The parser must have been through describe_options, or the description and the
// options would be absent.
QString help_text(const QCommandLineParser& parser) {
  // Qt's usage line names the executable by its full path; tools name themselves.
  QString options = parser.helpText();
  // Everything up to and including the first newline is Qt's usage line. Were there no newline,
  // indexOf would give -1 and mid(0) would keep the whole text, so nothing gets lost.
  const qsizetype first_break = options.indexOf(QLatin1Char('\n'));
  options = options.mid(first_break + 1);
  return QStringLiteral("Usage: ") + kProgram + QStringLiteral(" [options] PATH...\n") + options +
         kEpilogue;
}

// Every option of the command line, in the order --help lists them. The
// descriptions name the defaults: the settings' own and `default_threads`.
struct CliOptionTable {
  // The count has to be known at construction, because the description of --threads is put
  // together while the members are initialised.
  explicit CliOptionTable(int threads_by_default) : default_threads(threads_by_default) {}

  // Only options listed here reach the parser. One that is declared below but left out would be
  // refused on the command line as unknown, so a new option needs its member, its place in this
  // list and a read step that uses it.
  QList<QCommandLineOption> all() const {
    return {
        help,       version,      method,        parts,       seconds, min,
        max,        no_keep_last, only_first,    cue,         output,  threads,
        recursive,  open_folder,  child_timeout, per_piece,   exact,   cutter,
        plan,       shard,        manifest,      aligned_srt, pad,     min_silence,
        silence_db, min_piece,    align,         language,    lang,    log_format,
    };
  }

  // This member and default_threads must stay above the options: members are initialised in the
  // order of their declaration, and the option initialisers below read both. Moved further down,
  // they would be read before they hold a value.
  const SplitSettings defaults;
  const int default_threads;
  // An ordinary option instead of Qt's addHelpOption, which would add --help-all as well.
  // help_or_version looks for it after parsing.
  const QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit.")};
  // Has a long form only; Qt's own addVersionOption would claim -v too.
  const QCommandLineOption version{QStringLiteral("version"),
                                   QStringLiteral("Show the version and exit.")};
  // The last argument is the value the parser returns when the option is absent, so read_method
  // parses it like typed text. It must remain a name that parse_split_method accepts, or each run
  // without --method would end in a usage error.
  const QCommandLineOption method{
      QStringList{QStringLiteral("m"), QStringLiteral("method")},
      QStringLiteral("Split method: %1 (default equal_parts).").arg(method_names()),
      QStringLiteral("METHOD"), QStringLiteral("equal_parts")};
  // The same settings text serves as the default shown in the help and as the value used when the
  // option is absent, so the two can't drift apart. The other number options taken from `defaults`
  // are built the same way.
  const QCommandLineOption parts{
      QStringLiteral("parts"),
      QStringLiteral("Number of pieces for equal_parts (%1).").arg(defaults.parts_text),
      QStringLiteral("TEXT"), defaults.parts_text};
  const QCommandLineOption seconds{
      QStringLiteral("seconds"),
      QStringLiteral("Piece length for fixed_seconds (%1).").arg(defaults.seconds_text),
      QStringLiteral("TEXT"), defaults.seconds_text};
  const QCommandLineOption min{
      QStringLiteral("min"),
      QStringLiteral("Shortest length for random_seconds (%1).").arg(defaults.min_seconds_text),
      QStringLiteral("TEXT"), defaults.min_seconds_text};
  const QCommandLineOption max{
      QStringLiteral("max"),
      QStringLiteral("Longest length for random_seconds (%1).").arg(defaults.max_seconds_text),
      QStringLiteral("TEXT"), defaults.max_seconds_text};
  const QCommandLineOption no_keep_last{
      QStringLiteral("no-keep-last"),
      QStringLiteral("Drop the short remainder (fixed_seconds, random_seconds).")};
  const QCommandLineOption only_first{
      QStringLiteral("only-first"),
      QStringLiteral("fixed_seconds: keep only the first piece; copy shorter files unchanged.")};
  const QCommandLineOption cue{
      QStringLiteral("cue-file"),
      QStringLiteral("Cue file (.srt, .vtt, .lrc, .txt) for subtitle_items; default: the one "
                     "beside each medium."),
      QStringLiteral("PATH")};
  const QCommandLineOption output{
      QStringList{QStringLiteral("o"), QStringLiteral("output")},
      QStringLiteral("Output folder (default: each file's own folder)."), QStringLiteral("DIR")};
  // Carries no default value for the parser: read_threads takes default_threads itself and asks
  // isSet whether to replace it. The description only displays that number.
  const QCommandLineOption threads{
      QStringList{QStringLiteral("j"), QStringLiteral("threads")},
      QStringLiteral("Files cut at the same time (default %1).").arg(default_threads),
      QStringLiteral("N")};
  const QCommandLineOption recursive{QStringList{QStringLiteral("r"), QStringLiteral("recursive")},
                                     QStringLiteral("Take the media of subfolders too.")};
  const QCommandLineOption open_folder{
      QStringLiteral("open-folder"),
      QStringLiteral("Open an output folder in the file manager when done.")};
  // The 60 and 120 are plain text here, not read from the settings, so they have to be kept in
  // step with ChildLimits by hand. Without the option, read_child_timeout leaves the limits of the
  // settings untouched.
  const QCommandLineOption child_timeout{
      QStringLiteral("child-timeout"),
      QStringLiteral("End a probe that runs, or a cut that shows no progress, for this long "
                     "(default 60 and 120; 0: never)."),
      QStringLiteral("SECONDS")};
  const QCommandLineOption per_piece{
      QStringLiteral("per-piece"),
      QStringLiteral("Cut each piece with its own ffmpeg run instead of several at once "
                     "(slower; for diagnosis).")};
  // The limit in the description changes over at a length of one second: a piece of 0.5 s may
  // start up to 0.1 s early, since 10 % would be only 0.05 s, while one of 3 s may start up to 0.3
  // s early.
  const QCommandLineOption exact{
      QStringLiteral("exact"),
      QStringLiteral("Video pieces: auto re-encodes a piece whose copy would start more than "
                     "max(0.1 s, 10 % of its length) early, always re-encodes every piece not "
                     "starting on a keyframe, never only copies (default auto)."),
      QStringLiteral("MODE"), QStringLiteral("auto")};
  const QCommandLineOption cutter{
      QStringLiteral("cutter"),
      QStringLiteral("worker (default): copies are cut by one long-lived helper per thread, "
                     "ffmpeg cuts what it cannot; ffmpeg: by ffmpeg children only."),
      QStringLiteral("CUTTER"), QStringLiteral("worker")};
  const QCommandLineOption plan{
      QStringLiteral("plan"),
      QStringLiteral("Cut nothing: print each medium's plan as one JSON line.")};
  const QCommandLineOption shard{
      QStringLiteral("shard"),
      QStringLiteral("Cut only member K of N of the gathered files (1 <= K <= N)."),
      QStringLiteral("K/N")};
  const QCommandLineOption manifest{
      QStringLiteral("manifest"),
      QStringLiteral("Write metadata.csv into each output folder: one row per piece "
                     "(file_name, source, start, end, duration, text, method, "
                     "boundary_silence_ms, align_score, chars_per_second); a re-run "
                     "replaces the pieces it lists for the same source.")};
  const QCommandLineOption aligned_srt{
      QStringLiteral("aligned-srt"),
      QStringLiteral("subtitle_items with a .txt: also write the alignment as "
                     "split_output/<medium>.aligned.srt, to correct and use as the cue file.")};
  // The default is the text "0", which read_pad converts like a typed value; that is why it needs
  // no isSet test.
  const QCommandLineOption pad{
      QStringLiteral("pad"),
      QStringLiteral("subtitle_items: start and end each piece up to MS milliseconds further "
                     "out, never into its neighbour (default 0)."),
      QStringLiteral("MS"), QStringLiteral("0")};
  const QCommandLineOption min_silence{
      QStringLiteral("min-silence"),
      QStringLiteral("silence: shortest silence that is cut, in seconds (%1).")
          .arg(defaults.min_silence_text),
      QStringLiteral("TEXT"), defaults.min_silence_text};
  // A level below zero can follow as a separate word, as in "--silence-db -40": for an option with
  // a value, the parser takes the next argument as that value even if it begins with a dash.
  const QCommandLineOption silence_db{
      QStringLiteral("silence-db"),
      QStringLiteral("silence: level under which sound counts as silence, in dBFS (%1).")
          .arg(defaults.silence_db_text),
      QStringLiteral("TEXT"), defaults.silence_db_text};
  const QCommandLineOption min_piece{
      QStringLiteral("min-piece"),
      QStringLiteral("silence: shortest piece, in seconds; shorter ones join a neighbour (%1).")
          .arg(defaults.min_piece_text),
      QStringLiteral("TEXT"), defaults.min_piece_text};
  const QCommandLineOption align{
      QStringLiteral("align"),
      QStringLiteral("subtitle_items with a .txt: pauses hands the lines to the pauses in the "
                     "speech (default); words places each line where its words are spoken."),
      QStringLiteral("MODE"), QStringLiteral("pauses")};
  // Not to be confused with --lang below: this one names the voice for aligning words and ends up
  // in settings.language, whereas --lang picks the language of messages and ends up in
  // interface_language.
  const QCommandLineOption language{
      QStringLiteral("language"),
      QStringLiteral("--align words: the espeak-ng voice to speak the lines with, e.g. en, cmn "
                     "(default: Mandarin for lines with Chinese characters, else English)."),
      QStringLiteral("CODE")};
  const QCommandLineOption lang{
      QStringLiteral("lang"),
      QStringLiteral("zh (default) or en: the language of log lines, statuses and errors."),
      QStringLiteral("LANG"), QStringLiteral("zh")};
  const QCommandLineOption log_format{
      QStringLiteral("log-format"),
      QStringLiteral("text (default) or json: JSON lines of log, piece, file and run events."),
      QStringLiteral("FORMAT"), QStringLiteral("text")};
};

// One step of reading the parsed line into `options`: a usage error ends the
// reading, so the first bad option is the one reported.
using ReadStep = std::optional<CliExit> (*)(const QCommandLineParser& parser,
                                            const CliOptionTable& option, CliOptions& options);

// The first of the read steps, so a line without a path is reported before any wrong option value.
// Qt doesn't enforce positional arguments, hence the check here. A "-" counts as a path and is
// passed on unchanged.
std::optional<CliExit> read_paths(const QCommandLineParser& parser, const CliOptionTable&,
                                  CliOptions& options) {
  options.paths = parser.positionalArguments();
  if (options.paths.isEmpty()) {
    return usage_error(QStringLiteral("no PATH given"));
  }
  return std::nullopt;
}

// An absent option yields the table's default, so the lookup runs either way. The error quotes the
// text exactly as given.
std::optional<CliExit> read_method(const QCommandLineParser& parser, const CliOptionTable& option,
                                   CliOptions& options) {
  const QString method_text = parser.value(option.method);
  const std::optional<SplitMethod> method = parse_split_method(method_text);
  if (!method) {
    return usage_error(
        QStringLiteral("invalid method '%1' (choose %2)").arg(method_text, method_names()));
  }
  options.settings.split_method = *method;
  return std::nullopt;
}

// Starts from the default and replaces it only with a valid typed count. " 4 " is trimmed to 4;
// "0", "2.5", "abc" and numbers too large for an int are refused.
std::optional<CliExit> read_threads(const QCommandLineParser& parser, const CliOptionTable& option,
                                    CliOptions& options) {
  options.threads = option.default_threads;
  if (parser.isSet(option.threads)) {
    const QString text = parser.value(option.threads).trimmed();
    bool ok = false;
    const int threads = text.toInt(&ok);
    if (!ok || threads < 1) {
      return usage_error(QStringLiteral("invalid thread count '%1' (a whole number from 1)")
                             .arg(parser.value(option.threads)));
    }
    // A typed count is taken as it is, without the upper bound that parse_cli_options puts on the
    // default, so a user may ask for more threads than kDefaultMaxThreads.
    options.threads = threads;
  }
  return std::nullopt;
}

// Without the option, options.shard is left as it was built. With it, an empty result from
// parse_shard means bad text, so the test below can't mistake an absent option for a wrong one.
std::optional<CliExit> read_shard(const QCommandLineParser& parser, const CliOptionTable& option,
                                  CliOptions& options) {
  if (parser.isSet(option.shard)) {
    options.shard = parse_shard(parser.value(option.shard));
    if (!options.shard) {
      return usage_error(
          QStringLiteral("invalid shard '%1' (K/N with whole numbers 1 <= K <= N, e.g. 2/5)")
              .arg(parser.value(option.shard)));
    }
  }
  return std::nullopt;
}

// Accepts whole seconds from 0; "1.5", an empty text and negative numbers are refused. Zero is
// valid and is passed on like any other number.
std::optional<CliExit> read_child_timeout(const QCommandLineParser& parser,
                                          const CliOptionTable& option, CliOptions& options) {
  if (parser.isSet(option.child_timeout)) {
    bool ok = false;
    const int seconds = parser.value(option.child_timeout).trimmed().toInt(&ok);
    if (!ok || seconds < 0) {
      return usage_error(QStringLiteral("invalid child timeout '%1' (whole seconds from 0)")
                             .arg(parser.value(option.child_timeout)));
    }
    // One number sets both limits: 30 gives 30 seconds to probes and to cuts without progress
    // alike, in place of the two separate defaults.
    options.settings.child_limits = ChildLimits{seconds, seconds};
  }
  return std::nullopt;
}

// Works without isSet, as the table supplies "0". toInt refuses fractions such as "2.5" as well as
// numbers beyond an int, and the second test refuses negative padding.
std::optional<CliExit> read_pad(const QCommandLineParser& parser, const CliOptionTable& option,
                                CliOptions& options) {
  bool pad_ok = false;
  const int pad_ms = parser.value(option.pad).trimmed().toInt(&pad_ok);
  if (!pad_ok || pad_ms < 0) {
    return usage_error(QStringLiteral("invalid padding '%1' (whole milliseconds from 0)")
                           .arg(parser.value(option.pad)));
  }
  options.settings.pad_ms = pad_ms;
  return std::nullopt;
}

std::optional<CliExit> read_log_format(const QCommandLineParser& parser,
                                       const CliOptionTable& option, CliOptions& options) {
  const QString log_format = parser.value(option.log_format);
  if (log_format != QStringLiteral("text") && log_format != QStringLiteral("json")) {
    return usage_error(
        QStringLiteral("invalid log format '%1' (choose text or json)").arg(log_format));
  }
  // Past the check above only two words are possible, so anything that isn't json is text. A third
  // format would need more than this bool.
  options.json_events = log_format == QStringLiteral("json");
  return std::nullopt;
}

// Decides the language for the run's messages only. The usage errors in this parser are fixed
// English texts, whatever --lang says.
std::optional<CliExit> read_lang(const QCommandLineParser& parser, const CliOptionTable& option,
                                 CliOptions& options) {
  const std::optional<InterfaceLanguage> lang = parse_interface_language(parser.value(option.lang));
  if (!lang) {
    return usage_error(
        QStringLiteral("invalid language '%1' (choose zh or en)").arg(parser.value(option.lang)));
  }
  options.interface_language = *lang;
  return std::nullopt;
}

// The table's default "auto" passes through the same parse as typed text, so the settings get a
// mode from here in either case.
std::optional<CliExit> read_exact(const QCommandLineParser& parser, const CliOptionTable& option,
                                  CliOptions& options) {
  const std::optional<ExactMode> exact = parse_exact_mode(parser.value(option.exact));
  if (!exact) {
    return usage_error(QStringLiteral("invalid exact mode '%1' (choose auto, always, never)")
                           .arg(parser.value(option.exact)));
  }
  options.settings.exact = *exact;
  return std::nullopt;
}

std::optional<CliExit> read_cutter(const QCommandLineParser& parser, const CliOptionTable& option,
                                   CliOptions& options) {
  const QString cutter = parser.value(option.cutter);
  if (cutter != QLatin1String("worker") && cutter != QLatin1String("ffmpeg")) {
    return usage_error(QStringLiteral("invalid cutter '%1' (choose worker or ffmpeg)").arg(cutter));
  }
  // Relies on the check above: whatever isn't "ffmpeg" becomes Worker. A further cutter has to be
  // added to both, or it would either be refused or silently turn into Worker.
  options.settings.cutter = cutter == QLatin1String("ffmpeg") ? Cutter::Ffmpeg : Cutter::Worker;
  return std::nullopt;
}

// Leaves the choice of words to parse_align_mode, so a new mode also needs its name in this error
// and in the description of --align.
std::optional<CliExit> read_align(const QCommandLineParser& parser, const CliOptionTable& option,
                                  CliOptions& options) {
  const std::optional<AlignMode> align = parse_align_mode(parser.value(option.align));
  if (!align) {
    return usage_error(QStringLiteral("invalid alignment '%1' (choose pauses or words)")
                           .arg(parser.value(option.align)));
  }
  options.settings.align = *align;
  return std::nullopt;
}

// The flags and the entry texts: any value is taken, and read per file later.
std::optional<CliExit> read_flags_and_texts(const QCommandLineParser& parser,
                                            const CliOptionTable& option, CliOptions& options) {
  // Options without a value are read with isSet, since they have no text to fetch.
  options.recursive = parser.isSet(option.recursive);
  options.plan = parser.isSet(option.plan);

  // A reference, so that the assignments below land in the options handed back to the caller and
  // not in a copy.
  SplitSettings& settings = options.settings;
  settings.parts_text = parser.value(option.parts);
  settings.seconds_text = parser.value(option.seconds);
  settings.min_seconds_text = parser.value(option.min);
  settings.max_seconds_text = parser.value(option.max);
  // The only flag that is turned round: the option says to drop the remainder, the setting says to
  // keep it. Without --no-keep-last the remainder is therefore kept.
  settings.keep_last = !parser.isSet(option.no_keep_last);
  settings.only_first = parser.isSet(option.only_first);
  // The table gives this option no default, so value() returns an empty text when it is absent.
  // The same holds for output_dir and language below.
  settings.segment_file = parser.value(option.cue);
  settings.min_silence_text = parser.value(option.min_silence);
  settings.silence_db_text = parser.value(option.silence_db);
  settings.min_piece_text = parser.value(option.min_piece);
  settings.output_dir = parser.value(option.output);
  settings.open_folder = parser.isSet(option.open_folder);
  settings.per_piece = parser.isSet(option.per_piece);
  settings.write_manifest = parser.isSet(option.manifest);
  settings.write_aligned_srt = parser.isSet(option.aligned_srt);
  // The one text trimmed in this step; the others are stored with any blanks around them.
  settings.language = parser.value(option.language).trimmed();
  // This step has nothing to refuse and returns a result only to fit the ReadStep signature that
  // kReadSteps calls for.
  return std::nullopt;
}

// In the order a usage error is looked for.
constexpr ReadStep kReadSteps[] = {
    read_paths,         read_method, read_threads,    read_shard,
    read_child_timeout, read_pad,    read_log_format, read_lang,
    read_exact,         read_cutter, read_align,      read_flags_and_texts,
};

// Has to run before the parser parses or prints help, because both work from what is registered
// here.
void describe_options(QCommandLineParser& parser, const CliOptionTable& option) {
  parser.setApplicationDescription(kDescription);
  // Short options may be joined: "-rj4" is read as -r and -j with the value 4. It also means that
  // a long name needs two dashes: "-method" is read as -m with the value "ethod", which
  // read_method then refuses.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  // Names must be unique across the table, as Qt doesn't accept a second option under a name
  // already taken.
  parser.addOptions(option.all());
  // Serves the help text only. Parsing succeeds without any PATH, which is why read_paths tests
  // for it.
  parser.addPositionalArgument(
      QStringLiteral("PATH"),
      QStringLiteral("Media files or folders; \"-\": their list on standard input."),
      QStringLiteral("PATH..."));
}

// --help or --version: what to print instead of a run.
std::optional<CliExit> help_or_version(const QCommandLineParser& parser,
                                       const CliOptionTable& option) {
  // Tested before the version, so a line with both options prints the help.
  if (parser.isSet(option.help)) {
    return CliExit{kExitOk, help_text(parser), false};
  }
  // MEDIASPLIT_VERSION is a macro and must expand to a plain string literal, because
  // QStringLiteral works on literals at compile time.
  if (parser.isSet(option.version)) {
    return CliExit{
        kExitOk,
        kProgram + QStringLiteral(" ") + QStringLiteral(MEDIASPLIT_VERSION) + QStringLiteral("\n"),
        false};
  }
  return std::nullopt;
}

}  // namespace

// Returns either complete CliOptions or the CliExit to print, and itself neither prints nor ends
// the process. `arguments` must begin with the program name, which Qt's parser skips. The order
// matters: the table supplies the options, the parser splits the line, help and version are
// answered, and only then do the read steps check the values.
ParsedCli parse_cli_options(const QStringList& arguments, int processor_count) {
  // The default is one thread per processor, held between 1 and kDefaultMaxThreads. A count of 0
  // or -1, as a failed query may give, becomes 1. std::clamp requires that the upper bound isn't
  // below 1.
  const CliOptionTable option(std::clamp(processor_count, 1, kDefaultMaxThreads));
  QCommandLineParser parser;
  describe_options(parser, option);
  // parse() reports a failure to its caller, whereas process() would print and exit by itself. An
  // unknown option or a missing value ends here, before help is looked for, so "--help --bogus" is
  // a usage error.
  if (!parser.parse(arguments)) {
    return usage_error(parser.errorText());
  }
  // Comes before the read steps so that --help and --version work without a PATH and beside option
  // values that a step would refuse.
  if (std::optional<CliExit> exit = help_or_version(parser, option)) {
    return *exit;
  }
  CliOptions options;
  // The steps share one CliOptions, and each fills in its own part. On an error the half-filled
  // options are dropped and only the error is returned, so the caller doesn't see a partial
  // result.
  for (const ReadStep step : kReadSteps) {
    if (std::optional<CliExit> error = step(parser, option, options)) {
      return *error;
    }
  }
  return options;
}

}  // namespace mediasplit
