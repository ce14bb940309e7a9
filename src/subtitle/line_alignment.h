// Times for plain text lines, aligned to the speech and pauses found in the audio.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "subtitle/cue_readers.h"
#include "subtitle/speech_detection.h"

namespace mediasplit {

// The alignment after the analysis: lines handed out to the speech spans and
// cut at quiet frames, or shared out evenly when no speech was found. Times
// rounded to 6 decimals, one timed line per line in line order. Throws
// UserError("语音分析没有得到有效时长") when the audio had no samples.
std::vector<SubtitleItem> align_lines_to_speech(const QStringList& lines,
                                                const SpeechAnalysis& analysis, int frame_ms = 30,
                                                int min_sub_ms = 260);

// The length in ms of the quiet stretch that a boundary at `time` falls in:
// the quiet frames (energy below `th`) running back from the frame before
// the boundary and on from the frame after it. 0 when both are speech.
int _boundary_silence_ms(double time, const std::vector<std::int64_t>& energies, std::int64_t th,
                         int frame_ms);

}  // namespace mediasplit
