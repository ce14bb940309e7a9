// The alignment of a medium saved as "<stem>.aligned.srt" beside its pieces.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "plan/segment.h"

namespace mediasplit {

class TargetReservations;

// SubRip's "HH:MM:SS,mmm" for a time in seconds, to the nearest millisecond.
QString srt_time(double seconds);

// The lines aligned to a medium of `duration` seconds as a SubRip text, one
// cue per line in order. Read back as the cue file of the same medium, it
// gives the same pieces: times on the millisecond stay as they are, and a
// time at or past the medium's end is written a millisecond later at most,
// so that the reading clamps it back to that end.
QString aligned_srt_text(const std::vector<Segment>& lines, double duration);

// Where the alignment of `media_path` goes: "<medium stem>.aligned.srt" in
// `output_dir`, replacing an older run's file, or a free name when the run
// already handed that one out or it is the medium or the cue file itself.
QString aligned_srt_target(TargetReservations& targets, const QString& output_dir,
                           const QString& media_path, const QString& cue_path);

// Writes `text` as UTF-8, whole or not at all. Throws UserError.
void write_aligned_srt(const QString& target, const QString& text);

// Writes the alignment of `media_path` into `output_dir` and logs where it
// went, or logs why it could not; never throws, so the pieces are cut anyway.
void save_alignment(TargetReservations& targets, const QString& output_dir,
                    const QString& media_path, const QString& cue_path,
                    const std::vector<Segment>& lines, double duration,
                    const std::function<void(const QString&)>& log);

}  // namespace mediasplit
