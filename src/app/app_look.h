// The process-wide look, applied once before the window is built.
#pragma once

namespace mediasplit {

// The process-wide look, set once before the window exists: the Fusion
// style (left at Qt's default where it is missing) and the enlarged fonts.
void apply_app_look();

}  // namespace mediasplit
