// Words the drag-and-drop status line from what start-up found.
#include "ui/dnd_status.h"

namespace mediasplit {

DndFacts qt_dnd_facts() {
  return {.ok = true, .flavor = QStringLiteral("Qt"), .active = true, .err = std::nullopt};
}

QString dnd_status_text(const DndFacts& facts, const QString& first_component) {
  const QString unavailable = QStringLiteral("拖拽不可用");
  if (facts.active) {
    return QStringLiteral("拖拽可用（") + facts.flavor.value_or(QString()) + QStringLiteral("）");
  }
  if (!facts.ok) {
    return unavailable + QStringLiteral("：未安装 ") + first_component;
  }
  if (facts.err && !facts.err->isEmpty()) {
    return unavailable + QStringLiteral("：") + *facts.err;
  }
  return unavailable;
}

}  // namespace mediasplit
