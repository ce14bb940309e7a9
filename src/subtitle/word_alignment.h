// The alignment by words: each line placed where its synthesised speech matches the recording.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "subtitle/align_score.h"
#include "subtitle/cue_readers.h"
#include "subtitle/speech_detection.h"

namespace mediasplit {

// Lines in order with their pieces and scores (one of each per line).
struct ScoredAlignment {
  std::vector<SubtitleItem> lines;
  std::vector<LineScore> scores;
};

// Every line synthesised (voice_for_text, or `language` when given), its
// features matched to the recording's by a DTW that runs chunk by chunk
// along the text, the pieces read off the path and each boundary put in the
// quietest analysis frame of the pause found. The pieces follow each other
// without gap or overlap from the first word to the last; times rounded to 6
// decimals. `recording_features` come from StreamedRecordingFeatures over the
// same audio as `analysis`. Throws UserError("语音分析没有得到有效时长") when
// the audio had no samples, and the synthesis's UserError.
ScoredAlignment align_lines_to_words(const QStringList& lines, const SpeechAnalysis& analysis,
                                     const std::vector<float>& recording_features,
                                     const QString& language = {}, int frame_ms = 30);

}  // namespace mediasplit
