// The paths a drag onto the source list carries.
#pragma once

#include <QStringList>

class QMimeData;

namespace mediasplit {

// The paths of a drop. Qt hands dropped files over as URLs: that list takes
// the place of reading a payload (URLs that are no local files are left out).
// A text payload in list form still goes through _parse_dnd_paths.
QStringList dropped_paths(const QMimeData& mime);

// A drop payload in list form ("{a b.mp3} c.mp4") to its paths.
QStringList _parse_dnd_paths(const QString& event_data);

// Whether a drag carries something dropped_paths can read.
bool carries_paths(const QMimeData& mime);

}  // namespace mediasplit
