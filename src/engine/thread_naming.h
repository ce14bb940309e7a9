// Names threads so that debuggers and /proc show which part of the engine they are.
#pragma once

#include <QString>

namespace mediasplit {

// Names the calling thread as the system shows it (/proc/…/comm, debuggers).
// Linux keeps at most 15 bytes; longer names are cut there.
void set_current_thread_name(const QString& name);

}  // namespace mediasplit
