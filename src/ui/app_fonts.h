// The window's fonts: the standard ones a point larger, and the log view's.
#pragma once

#include <QFont>

namespace mediasplit {

// Makes Qt's counterparts of the five standard named fonts one point larger:
// the application font (controls), the text-field font (entries, lists,
// drop-downs), the fixed-width font (text views), the menu font and the
// heading font (header views). Run once, before any control exists.
void enlarge_named_fonts();

// The log view's font: "Consolas" 11, or the system's fixed-width font at 11
// points where Consolas is not installed.
QFont log_view_font();

}  // namespace mediasplit
