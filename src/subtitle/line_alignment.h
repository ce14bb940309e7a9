#pragma once

#include "media/child_control.h"
#include "media/segment.h"
#include "subtitle/speech_detection.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace mediasplit {

// One labelled segment per line of `txt_path`, aligned to the pauses in the
// speech of `media_path`, each with its boundary silence. Throws UserError.
std::vector<Segment> build_segments_from_txt_vad(const QString& media_path, const QString& txt_path,
                                                 int frame_ms = 30, int silence_ms = 300,
                                                 int min_chunk_ms = 400, int merge_gap_ms = 120,
                                                 int min_sub_ms = 260,
                                                 const ChildControl& control = {});

// The alignment after the analysis: lines handed out to the speech spans and
// cut at quiet frames, or shared out evenly when no speech was found. Times
// rounded to 6 decimals, one segment per line in line order. Throws
// UserError("语音分析没有得到有效时长") when the audio had no samples.
std::vector<Segment> align_lines_to_speech(const QStringList& lines, const SpeechAnalysis& analysis,
                                           int frame_ms = 30, int min_sub_ms = 260);

// The length in ms of the quiet stretch that a boundary at `time` falls in:
// the quiet frames (energy below `th`) running back from the frame before
// the boundary and on from the frame after it. 0 when both are speech.
int _boundary_silence_ms(double time, const std::vector<std::int64_t>& energies, std::int64_t th,
                         int frame_ms);

// Gives every segment the boundary silence of its end.
void mark_boundary_silences(std::vector<Segment>& segments, const SpeechAnalysis& analysis,
                            int frame_ms);

// Code points other than white space, at least 1.
int _line_weight(const QString& ln);

// Lines per span, in proportion to the spans' durations; every count >= 1.
std::vector<int> _allocate_counts_by_duration(const std::vector<SpeechSpan>& segs, int n_lines);

// Consecutive runs of lines, one per count; leftovers join the last group.
std::vector<QStringList> _allocate_lines_by_counts(const QStringList& lines,
                                                   const std::vector<int>& counts);

// The earliest quietest frame within `window` of `target_f`, strictly inside
// the span, when it is quieter than the target's own frame; else `target_f`.
std::int64_t _snap_boundary_frame(std::int64_t seg_start_f, std::int64_t seg_end_f,
                                  std::int64_t target_f, const std::vector<std::int64_t>& energies,
                                  int window = 8);

// One piece per line (start, end in seconds, label = line, not yet rounded):
// the span divided by line weights, inner boundaries snapped to quiet frames,
// pieces at least `min_sub_ms` long where the span has room.
std::vector<Segment> _split_segment_into_k(double st, double et, const QStringList& lines,
                                           const std::vector<std::int64_t>& energies, int frame_ms,
                                           int min_sub_ms = 260, int snap_window_frames = 8);

// Equal shares of `duration`, one per line, times rounded to 6 decimals.
std::vector<Segment> _split_evenly(const QStringList& lines, double duration);

}  // namespace mediasplit
