// The cue file a drop onto the cue-file entry names.
#pragma once

#include <QString>

class QMimeData;

namespace mediasplit {

// The one file a drop onto the cue-file entry names, as a local path: the
// first local file: URL, or from a text payload its first line, where a
// "file:" URL becomes its path and a path with blanks stays whole when it
// names a file. Empty when the drop names no local file.
QString dropped_cue_file(const QMimeData& mime);

}  // namespace mediasplit
