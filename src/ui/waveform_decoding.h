// The peaks of a whole medium, decoded by ffmpeg through a pipe.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "ui/waveform_peaks.h"

namespace mediasplit {

// Peaks per second of sound: 10 ms each, as fine as a cut is worth looking at.
inline constexpr int kWaveformPeaksPerSecond = 100;

// The rate the peaks are taken from.
inline constexpr int kWaveformSampleRate = 8000;

// The ffmpeg arguments (after the program) that write the medium's sound as
// raw mono 16-bit samples at kWaveformSampleRate onto standard output.
QStringList waveform_sound_args(const QString& media_path);

// The medium's sound, streamed and folded into peaks as it arrives: nothing
// is written to disk, and the memory is that of the peaks. Throws UserError
// (also when the control's cancel flag ends ffmpeg).
std::vector<Peak> decode_waveform_peaks(const QString& media_path, const ChildControl& control);

}  // namespace mediasplit
