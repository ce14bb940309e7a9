// What the window keeps between sessions: settings, picker folders and its geometry.
#pragma once

#include <QString>

#include "plan/split_settings.h"
#include "ui/thread_choices.h"

class QSettings;

namespace mediasplit {

// The largest padding the window offers and keeps, in ms.
inline constexpr int kMaxPadMs = 10000;

// What the window keeps between sessions: the output folder, the method with
// its entries (the silence method's three among them), the check boxes, the
// thread count, and the options dialog's values (manifest, aligned SRT,
// padding, video exactness, the alignment of a .txt). The cue-file field
// belongs to one batch and is not kept.
struct RememberedSettings {
  SplitSettings split;
  QString thread_text;
  bool include_subfolders = false;
  // "zh", "en", or "" to follow the desktop.
  QString interface_language;

  friend bool operator==(const RememberedSettings&, const RememberedSettings&) = default;
};

// The values of a first start: SplitSettings' defaults and the drop-down's
// initial choice.
RememberedSettings default_remembered_settings(const ThreadChoices& threads);

// What `store` holds. A missing, unreadable or out-of-range value takes its
// default, and so does everything when the store itself cannot be read.
RememberedSettings read_remembered_settings(const QSettings& store, const ThreadChoices& threads);
void write_remembered_settings(QSettings& store, const RememberedSettings& values);

// The interface language the window was told to use ("zh", "en"; "" to
// follow the desktop), read before the window exists.
QString read_interface_language(const QSettings& store);

// The folder a picker opened last ("" when none), by the picker's name.
QString read_picker_folder(const QSettings& store, const QString& picker);
void write_picker_folder(QSettings& store, const QString& picker, const QString& folder);

// The window's geometry as QWidget::saveGeometry gives it ("" when none).
QByteArray read_window_geometry(const QSettings& store);
void write_window_geometry(QSettings& store, const QByteArray& geometry);

}  // namespace mediasplit
