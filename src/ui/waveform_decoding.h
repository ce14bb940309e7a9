// The peaks of a whole medium, decoded by ffmpeg through a pipe.
#pragma once

#include "media/child_control.h"
#include "ui/waveform_peaks.h"

#include <QString>
#include <vector>

namespace mediasplit {

// Peaks per second of sound: 10 ms each, as fine as a cut is worth looking at.
inline constexpr int kWaveformPeaksPerSecond = 100;

// The medium's sound as mono 16 kHz, streamed and folded into peaks as it
// arrives: nothing is written to disk, and the memory is that of the peaks.
// Throws UserError (also when the control's cancel flag ends ffmpeg).
std::vector<Peak> decode_waveform_peaks(const QString& media_path, const ChildControl& control);

}  // namespace mediasplit
