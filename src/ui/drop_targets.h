// The source list and the cue-file entry as drop targets that take paths.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QListWidget>

class QMimeData;

namespace mediasplit {

// Receives the paths of one drop (already read from the mime data).
using DropHandler = std::function<void(const QStringList& paths)>;
// Reads the paths out of a drop; dropped_paths unless a target says otherwise.
using DropReader = std::function<QStringList(const QMimeData& mime)>;

// The source list box as a drop target. Qt's own item drag-and-drop is not
// used: a drop hands its paths to the handler and is consumed.
class DropListWidget : public QListWidget {
 public:
  explicit DropListWidget(QWidget* parent = nullptr);
  // Without a handler the list takes no drops.
  void set_drop_handler(DropHandler handler);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DropHandler handler_;
};

// An entry as a drop target for files and folders (the output folder, the
// cue file); replaces QLineEdit's own text drop.
class DropLineEdit : public QLineEdit {
 public:
  explicit DropLineEdit(QWidget* parent = nullptr);
  void set_drop_handler(DropHandler handler, DropReader reader = {});

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DropHandler handler_;
  DropReader reader_;
};

}  // namespace mediasplit
