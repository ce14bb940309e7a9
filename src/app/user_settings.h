// Where the desktop program keeps its settings between sessions.
#pragma once

#include <memory>

#include <QSettings>

namespace mediasplit {

// Where the desktop program keeps its settings between sessions: the
// platform's usual place for the user's settings of "mediasplit".
std::unique_ptr<QSettings> user_settings();

}  // namespace mediasplit
