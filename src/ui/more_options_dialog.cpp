// The dialog for the rarely needed settings, and their copy to and from the run settings.
#include "ui/more_options_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/remembered_settings.h"

namespace mediasplit {

// The values are matched to the fields by position, so their order must be that of MoreOptions.
// Swapping the two leading bools would still compile.
MoreOptions more_options_of(const SplitSettings& settings) {
  return MoreOptions{settings.write_manifest, settings.write_aligned_srt, settings.pad_ms,
                     settings.exact, settings.align};
}

// Writes these five fields and leaves the rest of `settings` alone. An option added to MoreOptions
// has to be carried here, in more_options_of(), in the constructor and in values().
void apply_more_options(SplitSettings& settings, const MoreOptions& options) {
  settings.write_manifest = options.write_manifest;
  settings.write_aligned_srt = options.write_aligned_srt;
  settings.pad_ms = options.pad_ms;
  settings.exact = options.exact;
  settings.align = options.align;
}

// The options are only copied into the controls. Nothing is written back from here: the caller
// reads values() and interface_language() when it wants the result.
MoreOptionsDialog::MoreOptionsDialog(const MoreOptions& options, QWidget* parent,
                                     const QString& interface_language)
    : QDialog(parent) {
  setWindowTitle(tr("更多选项"));
  setObjectName(QStringLiteral("more_options_dialog"));

  manifest_chk = new QCheckBox(
      tr("在每个输出目录写入 metadata.csv（每个片段一行：文件名、来源、时间、文本）"), this);
  manifest_chk->setObjectName(QStringLiteral("manifest_chk"));
  manifest_chk->setChecked(options.write_manifest);

  aligned_srt_chk = new QCheckBox(
      tr("TXT 对齐结果另存为 <媒体名>.aligned.srt（可校正后作为字幕文件再次分割）"), this);
  aligned_srt_chk->setObjectName(QStringLiteral("aligned_srt_chk"));
  aligned_srt_chk->setChecked(options.write_aligned_srt);

  pad_spin = new QSpinBox(this);
  pad_spin->setObjectName(QStringLiteral("pad_spin"));
  // The range has to come before the value: a spin box starts with 0 to 99 and clamps what it is
  // given, so a padding of 200 set first would end up as 99.
  pad_spin->setRange(0, kMaxPadMs);
  // The step applies to the arrows only; values in between can still be typed.
  pad_spin->setSingleStep(50);
  pad_spin->setSuffix(tr(" 毫秒"));
  pad_spin->setValue(options.pad_ms);
  pad_spin->setToolTip(tr("按字幕分割时，每个片段向前、向后最多延伸这么多，但不会进入相邻片段"));

  exact_combo = new QComboBox(this);
  exact_combo->setObjectName(QStringLiteral("exact_combo"));
  // Each entry carries its mode as an int. Selecting and reading go by that data, so neither the
  // order of the entries nor their translated texts matter.
  exact_combo->addItem(tr("自动（关键帧太远时重新编码）"), static_cast<int>(ExactMode::Auto));
  exact_combo->addItem(tr("总是（不在关键帧上的片段都重新编码）"),
                       static_cast<int>(ExactMode::Always));
  exact_combo->addItem(tr("从不（只做流复制）"), static_cast<int>(ExactMode::Never));
  // findData() gives -1 for a mode without an entry, which would leave nothing selected, so every
  // mode needs its entry above.
  exact_combo->setCurrentIndex(exact_combo->findData(static_cast<int>(options.exact)));

  // Named in both languages, so that a user who can't read the current one
  // still finds it; applied at the next start.
  language_combo = new QComboBox(this);
  language_combo->setObjectName(QStringLiteral("language_combo"));
  language_combo->addItem(QStringLiteral("跟随系统 / System"), QString());
  language_combo->addItem(QStringLiteral("中文"), QStringLiteral("zh"));
  language_combo->addItem(QStringLiteral("English"), QStringLiteral("en"));
  // A language that isn't listed falls back to the first entry: "fr" gives -1 from findData(), and
  // max() makes that row 0.
  language_combo->setCurrentIndex(std::max(0, language_combo->findData(interface_language)));
  language_combo->setToolTip(QStringLiteral("下次启动时生效 / Takes effect at the next start"));

  align_combo = new QComboBox(this);
  align_combo->setObjectName(QStringLiteral("align_combo"));
  align_combo->addItem(tr("按停顿"), static_cast<int>(AlignMode::Pauses));
  align_combo->addItem(tr("按文字内容"), static_cast<int>(AlignMode::Words));
  align_combo->setCurrentIndex(align_combo->findData(static_cast<int>(options.align)));
  align_combo->setToolTip(
      tr("TXT 字幕：按停顿依次分配各行，或按朗读的文字内容找到每一行（较慢，更准确）"));

  // Created without a parent; addLayout() below hands it to the dialog's layout, which then owns
  // it.
  auto* form = new QFormLayout;
  form->addRow(tr("片段前后留白:"), pad_spin);
  form->addRow(tr("视频精确切割:"), exact_combo);
  form->addRow(tr("对齐方式："), align_combo);
  form->addRow(QStringLiteral("界面语言 / Language:"), language_combo);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("more_options_buttons"));
  // Both buttons merely close the dialog with a result. The controls keep their contents either
  // way, so the caller has to look at the result before using them.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(manifest_chk);
  layout->addWidget(aligned_srt_chk);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Positional like more_options_of(): the order must follow the fields of MoreOptions. The casts
// undo the int stored with each entry.
MoreOptions MoreOptionsDialog::values() const {
  return MoreOptions{manifest_chk->isChecked(), aligned_srt_chk->isChecked(), pad_spin->value(),
                     static_cast<ExactMode>(exact_combo->currentData().toInt()),
                     static_cast<AlignMode>(align_combo->currentData().toInt())};
}

// Gives the data stored with the entry, such as "zh", not the text shown.
QString MoreOptionsDialog::interface_language() const {
  return language_combo->currentData().toString();
}

}  // namespace mediasplit
