// Shows an output folder in the desktop's file manager.
#pragma once

#include <QString>

namespace mediasplit {

// Opens `folder` in the desktop's file manager without waiting for it: the
// shell's open action on Windows, "open" on macOS, "xdg-open" elsewhere.
// Throws UserError with the reason when the opener cannot be started.
void open_folder_in_file_manager(const QString& folder);

}  // namespace mediasplit
