// The main window's keyboard shortcuts, tooltips and number checks as typed.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>

#include "media/user_error.h"
#include "plan/number_reader.h"
#include "ui/drop_targets.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace mediasplit {

namespace {

// Connects typed input to the window's actions: shortcuts become window-wide QActions, tooltips
// are attached by object name, and the parts and seconds entries are checked whenever their text
// changes. entry_problem is the single check behind both check_entry, which marks an entry while
// the user types, and request_start, which refuses to start on a bad number. The property named
// here keeps each control's normal tooltip, so check_entry can swap in an error text and later put
// the normal one back. The controls must exist before build_shortcuts and set_tool_tips run.
constexpr const char* kPlainToolTip = "plain_tool_tip";

}  // namespace

void MainWindow::build_shortcuts() {
  const auto shortcut = [this](const char* name, QList<QKeySequence> keys,
                               std::function<void()> act) {
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(act));
    // Being a child of the window is not enough: the keys work only once the action is added to a
    // widget.
    addAction(action);
  };
  // Each does what its button does, and nothing while the button is disabled.
  const auto press = [](QPushButton* button) {
    // The button pointer is copied when the shortcut is built, but isEnabled is asked at each key
    // press, so the shortcut follows the button's state of that moment.
    return [button] {
      if (button->isEnabled()) {
        button->click();
      }
    };
  };
  shortcut("add_files_shortcut", {QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] { add_files(); });
  shortcut("add_folder_shortcut", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
           [this] { add_folder(); });
  // Qt tells the main Return key from the keypad's Enter, so both are listed.
  shortcut("start_shortcut",
           {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
           press(start_btn));
  shortcut("stop_shortcut", {QKeySequence(Qt::Key_Escape)}, press(stop_btn));
  shortcut("preview_shortcut", {QKeySequence(Qt::CTRL | Qt::Key_P)}, press(preview_btn));
  // close() ends up in closeEvent, so this key gets the same question during a run, and the same
  // saving of settings, as closing the window.
  shortcut("quit_shortcut", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { close(); });
  // Delete removes the selected rows wherever the focus is, except in an
  // entry, which takes the key for its own text.
  remove_action->setShortcutContext(Qt::WindowShortcut);
}

void MainWindow::set_tool_tips() {
  // QT_TR_NOOP only marks the texts for translation; the lookup happens at tr(tip) in the loop.
  const std::pair<const char*, const char*> tips[] = {
      {"out_entry", QT_TR_NOOP("分割后的片段写入此文件夹下的 split_output；可拖入文件夹")},
      {"out_browse_btn", QT_TR_NOOP("选择输出目录")},
      {"add_files_btn", QT_TR_NOOP("把音视频文件添加到列表 (Ctrl+O)")},
      {"add_folder_btn", QT_TR_NOOP("把文件夹中的音视频文件添加到列表 (Ctrl+Shift+O)")},
      {"clear_btn", QT_TR_NOOP("清空源媒体文件列表（会先询问）")},
      {"include_subfolders", QT_TR_NOOP("添加或拖入文件夹时也包含其子文件夹中的文件")},
      {"src_list", QT_TR_NOOP("要处理的文件及其状态；Delete 移除所选，右键有更多操作")},
      {"rb_split_equal", QT_TR_NOOP("把每个文件平均分成指定份数")},
      {"rb_split_fixed", QT_TR_NOOP("按固定秒数把每个文件切成片段")},
      {"rb_split_random", QT_TR_NOOP("按随机范围内的秒数切成片段")},
      {"rb_split_sub", QT_TR_NOOP("按字幕或 TXT 文本的每一条切成片段")},
      {"rb_split_silence", QT_TR_NOOP("在足够长的静音中间切开，没有文字的录音也可分割")},
      {"parts_entry", QT_TR_NOOP("每个文件分成的份数（整数）")},
      {"seconds_entry", QT_TR_NOOP("每段的秒数（可带小数）")},
      {"min_seconds_entry", QT_TR_NOOP("随机片段的最短秒数")},
      {"max_seconds_entry", QT_TR_NOOP("随机片段的最长秒数")},
      {"keep_last_chk", QT_TR_NOOP("末尾不足一段的部分也输出为片段")},
      {"only_first_chk", QT_TR_NOOP("按固定秒数时只输出第一段")},
      {"segment_file_entry",
       QT_TR_NOOP("按字幕分割时使用的 .txt / .srt / .vtt / .lrc 文件；可拖入")},
      {"segment_file_btn", QT_TR_NOOP("选择字幕 / TXT 文件")},
      {"thread_combo", QT_TR_NOOP("同时处理的文件数")},
      {"open_folder_var", QT_TR_NOOP("处理完成后用文件管理器打开输出文件夹")},
      {"start_btn", QT_TR_NOOP("开始处理列表中的文件 (Ctrl+Enter)")},
      {"stop_btn", QT_TR_NOOP("停止处理；进行中的片段完成后停止 (Esc)")},
      {"preview_btn", QT_TR_NOOP("查看所选文件将被分成哪些片段，不写入任何文件 (Ctrl+P)")},
      {"more_options_btn", QT_TR_NOOP("清单、对齐字幕、片段留白和视频精确切割")},
      {"defaults_btn", QT_TR_NOOP("把所有设置恢复为首次启动时的值（会先询问）")},
      {"progress", QT_TR_NOOP("本次运行已完成的片段比例")},
      {"log_text", QT_TR_NOOP("处理日志")},
  };
  // A name that matches no child widget is skipped without a message, so renaming a control's
  // object name silently loses its tooltip.
  for (const auto& [name, tip] : tips) {
    if (auto* control = findChild<QWidget*>(QLatin1String(name))) {
      control->setToolTip(tr(tip));
      control->setProperty(kPlainToolTip, tr(tip));
    }
  }
  // textChanged also fires for setText, so values restored from the settings are checked like
  // typed ones. The silence entries are not connected, as entry_problem has no branch for them.
  for (QLineEdit* entry : {parts_entry, seconds_entry, min_seconds_entry, max_seconds_entry}) {
    connect(entry, &QLineEdit::textChanged, this, [this, entry] { check_entry(entry); });
  }
}

// Runs the number reader for its error alone: the parsed value is dropped, and the message of a
// thrown UserError is the result. Parts must be a whole number, the seconds entries go through the
// general reader, and an entry outside these four yields an empty string.
QString MainWindow::entry_problem(const QLineEdit* entry) const {
  const SplitSettings defaults;
  try {
    if (entry == parts_entry) {
      whole_number_or_fail(entry->text(), defaults.parts_text);
    } else if (entry == seconds_entry) {
      number_or_fail(entry->text(), defaults.seconds_text);
    } else if (entry == min_seconds_entry) {
      number_or_fail(entry->text(), defaults.min_seconds_text);
    } else if (entry == max_seconds_entry) {
      number_or_fail(entry->text(), defaults.max_seconds_text);
    }
  } catch (const UserError& error) {
    return error.message();
  }
  return {};
}

void MainWindow::check_entry(QLineEdit* entry) {
  const QString problem = entry_problem(entry);
  entry->setProperty("invalid", !problem.isEmpty());
  // With the problem gone, the tooltip comes back from the property, and the empty style sheet
  // below removes the red border.
  entry->setToolTip(problem.isEmpty() ? entry->property(kPlainToolTip).toString() : problem);
  entry->setStyleSheet(
      problem.isEmpty() ? QString() : QStringLiteral("QLineEdit { border: 1px solid #dc2626; }"));
}

// Checks only the entries the chosen method reads, so a bad number left under another method does
// not block the start. The first problem ends the check: with both random limits unreadable, the
// minimum is reported and focused, and no signal goes out.
void MainWindow::request_start() {
  QList<QLineEdit*> used;
  switch (split_method_) {
    case SplitMethod::EqualParts:
      used = {parts_entry};
      break;
    case SplitMethod::FixedSeconds:
      used = {seconds_entry};
      break;
    case SplitMethod::RandomSeconds:
      used = {min_seconds_entry, max_seconds_entry};
      break;
    case SplitMethod::SubtitleItems:
    case SplitMethod::Silence:  // its entries are read when each file is planned
      break;
  }
  for (QLineEdit* entry : used) {
    const QString problem = entry_problem(entry);
    if (!problem.isEmpty()) {
      show_error(tr("错误"), problem);
      entry->setFocus();
      return;
    }
  }
  emit start_requested();
}

}  // namespace mediasplit
