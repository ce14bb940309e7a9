// File names and extensions of paths, and which extensions mean sound-only containers.
#pragma once

#include <QStringView>

#include "media/platform_style.h"

namespace mediasplit {

// The folder that receives a run's pieces, inside the output folder or
// beside the source.
inline constexpr QStringView kOutputFolderName = u"split_output";

// Where the last component of `path` begins: after the last "/", and with the
// Windows style also after the last "\" or a leading drive ("C:talk.mp4"
// names talk.mp4 in the current folder of drive C).
qsizetype file_name_start(QStringView path, PlatformStyle style = native_platform_style());

// The extension of a file name: from its last dot on, letters as written.
// Empty when there is no dot, or only dots come before the last one (".srt",
// "..txt" are hidden names, not extensions).
QStringView file_name_extension(QStringView file_name);

// The extension of the last component of `path`, by the rule above.
QStringView path_extension(QStringView path, PlatformStyle style = native_platform_style());

// Whether `path` names a container that holds sound only (a cover picture
// at most), by its extension.
bool is_audio_container(QStringView path);

// Whether the container that `path` names can keep frames for decoding
// while hiding them from playback (an edit list: MP4 and QuickTime), by its
// extension.
bool can_hide_lead_in(QStringView path);

}  // namespace mediasplit
