// The steps of the speech analysis, exposed so each can be tested on its own.
#pragma once

// The steps of the speech analysis, each testable on its own.

#include "subtitle/speech_detection.h"

namespace mediasplit {

// Integer RMS of one frame's raw little-endian PCM bytes for a sample width
// of 1 to 4 bytes (8-bit is unsigned); 0 for empty data or another width.
std::int64_t _rms_pcm(QByteArrayView data, int sampwidth);

// num / den rounded once to the nearest double (ties to even), for sums of
// squares too wide for a double to hold exactly. den > 0.
double _exact_quotient(Uint128 num, std::uint64_t den);

// 1.5 times the median energy (element N/2 of the ascending order), at least 1.
std::int64_t _speech_threshold(const std::vector<std::int64_t>& energies);

// Runs of frames at or above `th`, ended by `sil_frames` quiet frames or the
// end of data, at least `min_raw_frames` long.
std::vector<SpeechSpan> _raw_speech_spans(const std::vector<std::int64_t>& energies,
                                          std::int64_t th, int frame_ms, int sil_frames);

std::vector<SpeechSpan> _merge_close_segments(const std::vector<SpeechSpan>& segs,
                                              double merge_gap_s);
std::vector<SpeechSpan> _merge_short_segments(const std::vector<SpeechSpan>& segs,
                                              double min_keep_s);

}  // namespace mediasplit
