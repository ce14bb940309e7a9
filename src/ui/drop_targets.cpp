// Accepts drags that carry paths and hands a drop's paths to its handler.
#include "ui/drop_targets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/source_drop_mime.h"

namespace mediasplit {

namespace {

// Lets a widget take drags of paths and passes a drop's paths to its handler. Enter and move
// events go through accept_paths, which wants both a handler and mime data with paths; the drop
// itself goes through deliver. An empty handler_ is the off switch in both, and the setters match
// Qt's own accept flags to it.
template <typename Event>
bool accept_paths(Event* event, const DropHandler& handler) {
  if (handler && event->mimeData() && carries_paths(*event->mimeData())) {
    event->acceptProposedAction();
    return true;
  }
  event->ignore();
  return false;
}

void deliver(QDropEvent* event, const DropHandler& handler, const DropReader& reader = {}) {
  if (!handler || !event->mimeData()) {
    event->ignore();
    return;
  }
  // Accept first: the drop is ours whatever the handler finds in it.
  event->acceptProposedAction();
  // The handler runs even when the reader finds nothing, so it must cope with an empty list.
  handler(reader ? reader(*event->mimeData()) : dropped_paths(*event->mimeData()));
}

}  // namespace

// Starting with an empty handler puts the accept flags and the drag-drop mode in step from the
// outset.
DropListWidget::DropListWidget(QWidget* parent) : QListWidget(parent) { set_drop_handler({}); }

void DropListWidget::set_drop_handler(DropHandler handler) {
  handler_ = std::move(handler);
  setAcceptDrops(static_cast<bool>(handler_));
  // A scroll area gets its drag events through the viewport, so the flag is set there as well as
  // on the list.
  viewport()->setAcceptDrops(static_cast<bool>(handler_));
  setDragDropMode(handler_ ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
}

void DropListWidget::dragEnterEvent(QDragEnterEvent* event) { accept_paths(event, handler_); }
void DropListWidget::dragMoveEvent(QDragMoveEvent* event) { accept_paths(event, handler_); }
void DropListWidget::dropEvent(QDropEvent* event) { deliver(event, handler_); }

// QLineEdit accepts drops by default; the empty handler turns that off until a real one is set.
DropLineEdit::DropLineEdit(QWidget* parent) : QLineEdit(parent) { set_drop_handler({}); }

void DropLineEdit::set_drop_handler(DropHandler handler, DropReader reader) {
  handler_ = std::move(handler);
  reader_ = std::move(reader);
  setAcceptDrops(static_cast<bool>(handler_));
}

void DropLineEdit::dragEnterEvent(QDragEnterEvent* event) { accept_paths(event, handler_); }
void DropLineEdit::dragMoveEvent(QDragMoveEvent* event) { accept_paths(event, handler_); }
void DropLineEdit::dropEvent(QDropEvent* event) { deliver(event, handler_, reader_); }

}  // namespace mediasplit
