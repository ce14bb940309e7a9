// What start-up learned about drag-and-drop, and the status line that tells the user.
#pragma once

#include <optional>

#include <QString>

namespace mediasplit {

// What start-up learned about drag-and-drop before the window existed.
struct DndFacts {
  bool ok = false;                // a drag-and-drop component loaded
  std::optional<QString> flavor;  // its name
  bool active = false;            // the window takes drops
  std::optional<QString> err;     // why the drop-enabled window failed
};

// Qt's own drag-and-drop is part of every Qt window, so it is always there.
DndFacts qt_dnd_facts();

// The status line under the log. `first_component` is the name of the
// component looked for first (shown when none could be loaded).
QString dnd_status_text(const DndFacts& facts, const QString& first_component);

}  // namespace mediasplit
