// Whether a source shows a cover picture before it is cut, and the copy run as such a source needs.
#pragma once

#include <functional>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "media/child_process.h"

namespace mediasplit {

// Whether the ID3v2 tag that `head` begins with (the start of an MP3 file,
// its whole tag or more) holds a picture frame: APIC, or PIC in version 2.2.
bool id3_tag_holds_picture(QByteArrayView head);

// Whether the header of the file at `path` shows a cover picture, which
// ffmpeg lists as an attached picture: an ID3v2 picture frame, or the
// "covr" item of an MP4's metadata. Reads the tag or the "moov" box only,
// and only of a regular file (false for a pipe). A cover that other
// containers carry (FLAC, Matroska) is told by the cut's log.
bool header_shows_cover(const QString& path);

// Runs the copy `command` through `run`. The one packet of a cover picture
// carries the time the source gives it, which the seek puts before the
// sound: a copy that makes timestamps non-negative would shift the sound by
// the seek too, so a source with a cover is copied without that shift
// (without_timestamp_shift()). With `cover_expected` (header_shows_cover())
// that copy is the first and, as the log lists the picture, the only one;
// otherwise the log of the first copy tells, and the copy is made again.
ChildResult run_copy_for_cover(const QStringList& command, bool cover_expected,
                               const std::function<ChildResult(const QStringList&)>& run);

}  // namespace mediasplit
