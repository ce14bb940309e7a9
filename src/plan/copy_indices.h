// Copy indices that keep a run's piece names stable, whatever order the workers take.
#pragma once

#include <vector>

#include <QStringList>

#include "plan/split_settings.h"

namespace mediasplit {

// The copy index of every source of a run, in list order: among the sources
// whose pieces would take the same names in the same folder (output folder,
// base name and lower-case extension, compared as the file system compares
// paths), the first gets 0, the next 1, and so on. The names of a run then
// depend on the list alone, never on which worker comes first or on what is
// on disk, so the same run again replaces its own earlier pieces.
std::vector<int> assign_copy_indices(const QStringList& paths, const SplitSettings& settings);

}  // namespace mediasplit
