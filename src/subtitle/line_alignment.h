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
// speech of `media_path`. Throws UserError.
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

}  // namespace mediasplit
