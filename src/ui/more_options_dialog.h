// The settings a run rarely needs, kept out of the main window in a dialog.
#pragma once

#include <QDialog>

#include "plan/split_settings.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace mediasplit {

// The settings a run rarely needs, kept out of the main window: the
// manifest, the aligned subtitle file, the padding of cue pieces, how
// exactly video pieces are cut and how a .txt's lines find their speech.
struct MoreOptions {
  bool write_manifest = false;
  bool write_aligned_srt = false;
  int pad_ms = 0;
  ExactMode exact = ExactMode::Auto;
  AlignMode align = AlignMode::Pauses;

  friend bool operator==(const MoreOptions&, const MoreOptions&) = default;
};

MoreOptions more_options_of(const SplitSettings& settings);
void apply_more_options(SplitSettings& settings, const MoreOptions& options);

// "更多选项": the controls start with `options`; values() gives what they hold.
// Beside them, "界面语言 / Language": `interface_language` ("zh", "en", or ""
// to follow the desktop) is read at the program's start.
class MoreOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MoreOptionsDialog(const MoreOptions& options, QWidget* parent = nullptr,
                             const QString& interface_language = {});
  MoreOptions values() const;
  QString interface_language() const;

 private:
  QCheckBox* manifest_chk = nullptr;
  QCheckBox* aligned_srt_chk = nullptr;
  QSpinBox* pad_spin = nullptr;
  QComboBox* exact_combo = nullptr;
  QComboBox* align_combo = nullptr;
  QComboBox* language_combo = nullptr;
};

}  // namespace mediasplit
