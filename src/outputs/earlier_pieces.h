// A re-run with the manifest: which files of the folder are the source's own pieces of an earlier
// run.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "plan/split_settings.h"
#include "outputs/manifest_rows.h"

namespace mediasplit {

// Whether a manifest's file_name names a file directly inside its folder: not
// empty, no "/" or "\", not "." or "..", not absolute. Any other name is
// never followed, so a manifest can't point a run at a file elsewhere.
bool names_file_in_folder(const QString& file_name);

// The file names that `rows` list for `source` (the same path, also when
// spelt otherwise), in their order and once each; names that would leave
// the folder are passed over.
QStringList earlier_piece_names(const std::vector<ManifestRow>& rows, const QString& source);

// Of the source's earlier pieces, those that a finished run of it no longer
// makes: not among `targets` and not `in_use` (a target or source of the run
// that is still going). Paths are compared as the file system compares them.
QStringList pieces_to_remove(const QStringList& earlier, const QStringList& targets,
                             const std::function<bool(const QString&)>& in_use);

// Removes the pieces_to_remove and returns how many of the `earlier` pieces
// were replaced: written again as one of `targets`, or really removed (not
// one another source of the run holds, nor one already gone).
int replace_earlier_pieces(const QStringList& earlier, const QStringList& targets,
                           const std::function<bool(const QString&)>& in_use);

// The paths of the source's pieces that `folder`'s manifest lists: regular
// files only (no links), never the source itself nor the manifest, its lock
// or its backups. None when the folder has
// no manifest or it can't be read as one.
QStringList earlier_pieces(const QString& folder, const QString& source);

// earlier_pieces of the source's output folder when `settings` write the
// manifest; otherwise none, and the run names its pieces as ever.
QStringList earlier_pieces_for(const SplitSettings& settings, const QString& source);

}  // namespace mediasplit
