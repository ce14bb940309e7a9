// The media named on the command line, gathered as the window's pickers gather them.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "plan/split_settings.h"
#include "cli/shard.h"

namespace mediasplit {

// One medium named on the command line.
struct CliSource {
  QString listed;    // as the source list holds it: normalised from what was given
  QString path;      // absolute, as the engine receives it
  QString relative;  // below the PATH it was found under, "/"-separated; a file given
                     // by name: its file name. What a shard is chosen by.
};

// Tells about one given path that yields nothing: "<path>: no such file or folder".
using SourceProblemSink = std::function<void(const QString& problem)>;

// The media among `paths` (files and folders), expanded exactly as the
// window's pickers do: folders listed (walked when `recursive`), non-media
// left out silently, order kept, repeats removed. Relative paths are anchored
// at `current_dir`, so that no name (one starting with "-", say) reaches a
// tool as anything but a file path. A path that does not exist, or whose name
// is not UTF-8 (see decode_path_bytes), goes to `report_problem` and the rest
// are gathered. What the folder walks passed over (this program's own
// "split_output" folders, names that are not UTF-8) goes to `report_note` as
// log lines.
std::vector<CliSource> gather_cli_sources(const QStringList& paths, bool recursive,
                                          const QString& current_dir,
                                          const SourceProblemSink& report_problem = {},
                                          const SourceProblemSink& report_note = {});

// `paths` with each "-" replaced by the paths listed on standard input, one per
// line; `read_input` is called once, at the first "-".
QStringList with_standard_input_paths(const QStringList& paths,
                                      const std::function<QByteArray()>& read_input);

// The sources whose shard is `shard`, in their order.
std::vector<CliSource> select_shard(const std::vector<CliSource>& sources, Shard shard);

// The output folder and the cue file anchored the same way; blank stays blank.
// The cue file is first cleaned as the window cleans its field (blanks, then
// double quotes, off both ends).
SplitSettings anchor_settings_paths(SplitSettings settings, const QString& current_dir);

// Why a cue file named on the command line can't be used (missing, a folder,
// not a regular file, unreadable); nothing when it can, or when none was named.
std::optional<QString> cue_file_problem(const QString& cue_file);

}  // namespace mediasplit
