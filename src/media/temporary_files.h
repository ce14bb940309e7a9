// Files are written under a hidden temporary name and renamed only once they are whole.
#pragma once

#include <QString>

namespace mediasplit {

// A file appears under its real name only once it is whole: it is written
// under a hidden temporary name in the same folder that keeps the extension
// (".x_part1.mediasplit-tmp.mp3"), checked, then renamed.
QString temporary_path_for(const QString& target);

// The hidden temporary name for a file of `stem` and `extension` (with its
// dot), for files that have no real name of their own.
QString temporary_file_name(const QString& stem, const QString& extension);

// Moves a finished temporary file onto its real name, replacing what is
// there. Throws UserError with the system's reason.
void commit_temporary(const QString& temporary, const QString& target);

// Removes the temporary files that an earlier, killed run left in `folder`.
void remove_stale_temporaries(const QString& folder);

// True for a file name that temporary_path_for() makes.
bool is_temporary_name(const QString& file_name);

}  // namespace mediasplit
