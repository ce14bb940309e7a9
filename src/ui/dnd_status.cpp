// Words the drag-and-drop status line from what start-up found.
#include "ui/dnd_status.h"

#include <QCoreApplication>

namespace mediasplit {

// Turns facts about drag-and-drop into one translated line for the user. For the facts from
// qt_dnd_facts, dnd_status_text gives 拖拽可用（Qt）; the other branches all begin with 拖拽不可用 and add a
// cause where there is one.
DndFacts qt_dnd_facts() {
  return {.ok = true, .flavor = QStringLiteral("Qt"), .active = true, .err = std::nullopt};
}

QString dnd_status_text(const DndFacts& facts, const QString& first_component) {
  const QString unavailable = QCoreApplication::translate("DndStatus", "拖拽不可用");
  if (facts.active) {
    return QCoreApplication::translate("DndStatus", "拖拽可用（") +
           facts.flavor.value_or(QString()) + QCoreApplication::translate("DndStatus", "）");
  }
  // A component that did not load is named before err is looked at, so err shows only when ok is
  // true and active is false.
  if (!facts.ok) {
    return unavailable + QCoreApplication::translate("DndStatus", "：未安装 ") + first_component;
  }
  if (facts.err && !facts.err->isEmpty()) {
    return unavailable + QCoreApplication::translate("DndStatus", "：") + *facts.err;
  }
  return unavailable;
}

}  // namespace mediasplit
