#pragma once

#include "split/split_settings.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mediasplit {

// One medium named on the command line.
struct CliSource {
  QString listed;  // as the source list holds it: normalised from what was given
  QString path;    // absolute, as the engine receives it
};

// The media among `paths` (files and folders), expanded exactly as the
// window's pickers do: folders listed (walked when `recursive`), non-media
// left out silently, order kept, repeats removed. Relative paths are anchored
// at `current_dir`, so that no name (one starting with "-", say) reaches a
// tool as anything but a file path.
std::vector<CliSource> gather_cli_sources(const QStringList& paths, bool recursive,
                                          const QString& current_dir);

// The output folder and the cue file anchored the same way; blank stays blank.
SplitSettings anchor_settings_paths(SplitSettings settings, const QString& current_dir);

}  // namespace mediasplit
