// Parsers from decoded text to cues, with no file access and no exceptions.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "subtitle/cue_readers.h"

namespace mediasplit {

// Parsers from decoded text to cues, without any file access. Broken cues are
// skipped silently; none of these throws.

// SubRip: blocks separated by blank lines, "h:m:s,ms --> h:m:s,ms".
std::vector<SubtitleItem> parse_srt_text(QStringView text);

// WebVTT: as SubRip, minutes:seconds allowed, the "WEBVTT" header block
// skipped in any letter case.
std::vector<SubtitleItem> parse_vtt_text(QStringView text);

// LRC: "[mm:ss.xx]text" lines (already trimmed, none empty); each cue ends
// where the next one starts, the last one 3 s after its start.
std::vector<SubtitleItem> parse_lrc_lines(const QStringList& lines);

// The extension of a file name as the reader choice sees it: from the last
// "." on, lower-cased; empty when only dots stand before the last dot.
QString cue_file_extension(QStringView file_name);

}  // namespace mediasplit
