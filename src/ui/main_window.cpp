// Builds the window's controls and layout, keeps their rules, and shows the engine's reports.
#include "ui/main_window.h"

#include <array>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "engine/thread_count.h"
#include "ui/app_fonts.h"
#include "ui/cue_file_drop.h"
#include "ui/drop_targets.h"
#include "ui/user_prompts.h"

namespace mediasplit {

namespace {

// Builds the window's sections, keeps their controls in step with the split method and the running
// state, and shows log text and errors. Controls write into settings_ through signals, and
// run_request reads those settings back together with the sources and the thread limit. The
// constructor must build the controls before it connects them to the settings. Calls that may come
// from another thread are posted to the window's thread, where widgets have to be touched. During
// a run apply_ui_state locks the parameters; afterwards _toggle_param_inputs opens those that the
// chosen method uses.
QLabel* coloured_label(const QString& text, const char* colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  return label;
}

// An entry `chars` characters wide, as wide as that many "0" in its font.
void set_width_in_chars(QLineEdit* entry, int chars) {
  // With a "0" 8 pixels wide and 6 characters, the text takes 48 pixels; the margins and 10 spare
  // pixels are then added. The width is fixed, so a later font change would not adjust it.
  const int text = entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
  const QMargins margins = entry->textMargins() + entry->contentsMargins();
  entry->setFixedWidth(text + margins.left() + margins.right() + 10);
}

QLineEdit* new_entry(const QString& name, const QString& text, int chars, QWidget* parent) {
  auto* entry = new QLineEdit(text, parent);
  entry->setObjectName(name);
  set_width_in_chars(entry, chars);
  return entry;
}

// Paints rows without the focus frame of the current row: selection is the
// only marking the source list shows. A row with a state (a run's) shows it
// as a right-aligned column, the path shortened in its middle to make room.
class NoFocusFrameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The delegate draws the row in two passes: first the style paints background, selection and
  // shortened path, then the state text goes on top at the right. In the other order the item's
  // background could cover the state. Rows without a state take the ordinary path with the full
  // width for their text.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString state = index.data(MainWindow::kStateRole).toString();
    if (state.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    // In a row 400 pixels wide with a state text of 60, state_width is 60 + 12 = 72 and the path
    // gets 400 - 72 - 6 = 322 pixels. The maximum with 0 keeps a very narrow row from asking for a
    // negative width.
    const int state_width = row.fontMetrics.horizontalAdvance(state) + 2 * kStateMargin;
    row.text = row.fontMetrics.elidedText(
        row.text, Qt::ElideMiddle, std::max(0, row.rect.width() - state_width - kStateMargin));
    // An option may carry no widget; the application's style then draws the row.
    const QWidget* widget = row.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    // The view uses one painter for many rows, so the pen set here has to be put back before the
    // next row is drawn.
    painter->save();
    painter->setPen(row.palette.color(
        (row.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(row.rect.adjusted(0, 0, -kStateMargin, 0), Qt::AlignRight | Qt::AlignVCenter,
                      state);
    painter->restore();
  }

 protected:
  // The base class calls this virtual method from its own paint, and the override of paint calls
  // it too, so the focus flag is cleared for rows with and without a state.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
  }

 private:
  static constexpr int kStateMargin = 6;
};

// A right-aligned label before an entry of the parameter grid.
QLabel* grid_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// An entry followed by its unit, kept together at the left of its cell.
QHBoxLayout* with_unit(QLineEdit* entry, const QString& unit, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(entry);
  row->addWidget(new QLabel(unit, parent));
  row->addStretch(1);
  return row;
}

QGroupBox* section(const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  return box;
}

// Sections are laid out tight in height (the title already separates them)
// so that the whole window fits a 768-pixel screen.
template <typename Layout>
Layout* inner(QWidget* box) {
  // Constructing the layout on the box installs it there, so the box owns it and becomes the
  // parent of widgets added to it.
  auto* layout = new Layout(box);
  layout->setContentsMargins(10, 2, 10, 4);
  return layout;
}

// Lines of the log view that fit: at least 3 at the window's minimum height.
constexpr int kLogMinimumLines = 3;

}  // namespace

// The thread choices are computed in the initialiser list because build_threads_section reads them
// during _build_layout. connect_settings_mirror comes last: it reads the entries and boxes that
// the layout step creates, and would meet pointers to no control if it ran earlier.
MainWindow::MainWindow(UserPrompts& prompts, bool dnd_active, const QString& dnd_status,
                       QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      thread_choices_(thread_choices(QThread::idealThreadCount())) {  // cores counted once
  setWindowTitle(QStringLiteral("Mirevan·Talvessa"));
  resize(kInitialSize);
  _build_layout(dnd_active, dnd_status);
  connect_settings_mirror();
}

MainWindow::~MainWindow() = default;

// The order of the builders is more than the order on screen. build_threads_section creates
// open_folder_chk, whose toggled signal build_control_row connects, so the threads section must be
// built first. Shortcuts and tool tips follow once all the controls made here exist.
void MainWindow::_build_layout(bool dnd_active, const QString& dnd_status) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 8, 10, 6);
  outer->setSpacing(4);
  outer->addWidget(build_output_section(dnd_active));
  outer->addWidget(build_source_section(dnd_active));
  outer->addWidget(build_params_section(dnd_active));
  outer->addWidget(build_threads_section());
  outer->addLayout(build_control_row());
  outer->addWidget(build_log_section(), 1);  // the only section that grows in height

  // The status line: the drag-and-drop note, and a run's time left on its right.
  auto* status_row = new QHBoxLayout;
  status_row->setContentsMargins(0, 0, 0, 0);
  dnd_label = coloured_label(dnd_status, "#64748b", this);
  dnd_label->setObjectName(QStringLiteral("dnd_label"));
  dnd_label->setContentsMargins(0, 2, 0, 0);
  status_row->addWidget(dnd_label, 1);
  time_left_label = coloured_label(QString(), "#334155", this);
  time_left_label->setObjectName(QStringLiteral("time_left_var"));
  time_left_label->setContentsMargins(0, 2, 0, 0);
  status_row->addWidget(time_left_label);
  outer->addLayout(status_row);
  build_shortcuts();
  set_tool_tips();
}

QLayout* MainWindow::build_control_row() {
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(8);
  start_btn = new QPushButton(tr("开始处理"), this);
  start_btn->setObjectName(QStringLiteral("start_btn"));
  stop_btn = new QPushButton(tr("停止处理"), this);
  stop_btn->setObjectName(QStringLiteral("stop_btn"));
  // No run is going on at first. From then on apply_ui_state sets this button and the start button
  // to opposite states.
  stop_btn->setEnabled(false);
  preview_btn = new QPushButton(tr("预览分割…"), this);
  preview_btn->setObjectName(QStringLiteral("preview_btn"));
  defaults_btn = new QPushButton(tr("恢复默认设置"), this);
  defaults_btn->setObjectName(QStringLiteral("defaults_btn"));
  controls->addWidget(start_btn);
  controls->addWidget(stop_btn);
  controls->addWidget(preview_btn);
  more_options_btn = new QPushButton(tr("更多选项…"), this);
  more_options_btn->setObjectName(QStringLiteral("more_options_btn"));
  controls->addWidget(more_options_btn);
  connect(more_options_btn, &QPushButton::clicked, this, &MainWindow::show_more_options);
  // The bar takes the row's free width rather than a row of its own, so
  // that the window keeps its height with fonts of tall lines (Noto CJK).
  progress = new QProgressBar(this);
  progress->setObjectName(QStringLiteral("progress"));
  progress->setRange(0, 100);
  progress->setValue(0);
  controls->addSpacing(8);
  controls->addWidget(progress, 1);
  controls->addSpacing(8);
  controls->addWidget(defaults_btn);
  connect(start_btn, &QPushButton::clicked, this, &MainWindow::request_start);
  connect(stop_btn, &QPushButton::clicked, this, &MainWindow::stop_requested);
  connect(open_folder_chk, &QCheckBox::toggled, this, &MainWindow::open_folder_toggled);
  connect(preview_btn, &QPushButton::clicked, this, &MainWindow::preview_plan);
  connect(defaults_btn, &QPushButton::clicked, this, &MainWindow::ask_restore_default_settings);
  return controls;
}

QWidget* MainWindow::build_output_section(bool dnd_active) {
  auto* box = section(tr("输出目录"), this);
  auto* row = inner<QHBoxLayout>(box);
  row->setSpacing(6);
  out_entry = new DropLineEdit(box);
  out_entry->setObjectName(QStringLiteral("out_entry"));
  auto* browse = new QPushButton(tr("浏览…"), box);
  browse->setObjectName(QStringLiteral("out_browse_btn"));
  row->addWidget(out_entry, 1);
  row->addWidget(browse);
  connect(browse, &QPushButton::clicked, this, &MainWindow::choose_outdir);
  // Without active drag-and-drop no handler is set, and DropLineEdit then keeps refusing drops as
  // its constructor arranged.
  if (dnd_active) {
    out_entry->set_drop_handler([this](const QStringList& paths) { _on_drop_outdir(paths); });
  }
  return box;
}

QWidget* MainWindow::build_source_section(bool dnd_active) {
  auto* box = section(tr("源媒体文件"), this);
  // The fixed vertical policy keeps this section from growing, so that spare height goes to the
  // log.
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = inner<QVBoxLayout>(box);
  column->setSpacing(4);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  // Entry i here belongs to entry i of `names` below; a new button needs a place in both arrays.
  // QT_TR_NOOP only marks the text for translation, and tr in the loop looks it up at run time.
  const std::array<std::pair<const char*, void (MainWindow::*)()>, 3> buttons{{
      {QT_TR_NOOP("添加文件…"), &MainWindow::add_files},
      {QT_TR_NOOP("添加文件夹…"), &MainWindow::add_folder},
      {QT_TR_NOOP("清空"), &MainWindow::ask_clear_source},
  }};
  const std::array<const char*, 3> names{"add_files_btn", "add_folder_btn", "clear_btn"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new QPushButton(tr(buttons[i].first), box);
    button->setObjectName(QLatin1String(names[i]));
    connect(button, &QPushButton::clicked, this, buttons[i].second);
    row->addWidget(button);
  }
  row->addSpacing(6);
  include_subfolders = new QCheckBox(tr("包含子文件夹"), box);
  include_subfolders->setObjectName(QStringLiteral("include_subfolders"));
  row->addWidget(include_subfolders);
  row->addStretch(1);
  count_label = coloured_label(tr("已选择 0 个文件"), "#475569", box);
  count_label->setObjectName(QStringLiteral("count_var"));
  row->addWidget(count_label);
  column->addLayout(row);

  column->addWidget(coloured_label(
      tr("提示：可将文件或文件夹直接拖到下方列表中（拖入将覆盖当前列表）"), "#334155", box));

  src_list = new DropListWidget(box);
  src_list->setObjectName(QStringLiteral("src_list"));
  src_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  src_list->setUniformItemSizes(true);  // keeps 20,000 rows cheap to lay out
  src_list->setItemDelegate(new NoFocusFrameDelegate(src_list));
  // Six rows high, the vertical scroll bar always there.
  src_list->addItem(QStringLiteral("0"));
  // An empty list has no row to measure and would return -1, so a throwaway item is added first
  // and cleared afterwards. The delegate is already set, so it takes part in the measurement.
  const int row_height = src_list->sizeHintForRow(0);
  src_list->clear();
  // The frame counts at top and bottom: rows of 18 pixels and a frame of 1 give 6 * 18 + 2 = 110
  // pixels.
  src_list->setFixedHeight(row_height * 6 + 2 * src_list->frameWidth());
  src_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (dnd_active) {
    src_list->set_drop_handler([this](const QStringList& paths) { _on_drop_replace(paths); });
  }
  column->addWidget(src_list);
  build_source_actions();
  return box;
}

// Needs src_list to exist, as the actions are its children and are added to it. Adding them serves
// both the context menu and the keyboard shortcuts. No handler for the menu is needed.
void MainWindow::build_source_actions() {
  remove_action = new QAction(tr("移除所选"), src_list);
  remove_action->setObjectName(QStringLiteral("remove_action"));
  remove_action->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
  // The keys work only while the list itself has the focus. With a window-wide context, Delete or
  // Backspace pressed while editing an entry could be taken as a shortcut for removing files.
  remove_action->setShortcutContext(Qt::WidgetShortcut);
  connect(remove_action, &QAction::triggered, this, &MainWindow::remove_selected);
  clear_action = new QAction(tr("清空"), src_list);
  clear_action->setObjectName(QStringLiteral("clear_action"));
  connect(clear_action, &QAction::triggered, this, &MainWindow::ask_clear_source);
  src_list->addAction(remove_action);
  src_list->addAction(clear_action);
  // With this policy Qt builds the menu from the list's own actions, in the order they were added.
  src_list->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Remove follows the selection and clear follows the row count, so one function serves the
  // selection signal and the model's signals alike. The model needs three of them, because
  // clearing a list widget resets its model and does not report removed rows.
  const auto follow_list = [this] {
    remove_action->setEnabled(!src_list->selectedItems().isEmpty());
    clear_action->setEnabled(src_list->count() > 0);
  };
  connect(src_list, &QListWidget::itemSelectionChanged, this, follow_list);
  connect(src_list->model(), &QAbstractItemModel::modelReset, this, follow_list);
  connect(src_list->model(), &QAbstractItemModel::rowsInserted, this, follow_list);
  connect(src_list->model(), &QAbstractItemModel::rowsRemoved, this, follow_list);
  // No signal has fired yet, so the first call sets the starting state: with an empty list both
  // actions are disabled.
  follow_list();
}

// Three areas side by side: the methods, their numbers, and the options of
// the pieces with the cue file.
QWidget* MainWindow::build_params_section(bool dnd_active) {
  auto* box = section(tr("分割参数"), this);
  auto* areas = inner<QHBoxLayout>(box);
  areas->setSpacing(8);
  areas->addLayout(build_method_choice(box));
  areas->addLayout(build_number_entries(box));
  areas->addLayout(build_piece_options(box, dnd_active), 1);
  return box;
}

// Each tuple holds the address of a pointer member, so the loop can store every new button in its
// own field. The members are used later by name, for locking during a run, and through
// method_group by method.
QLayout* MainWindow::build_method_choice(QWidget* box) {
  // Two columns of methods, so that a fifth keeps the section's height.
  auto* methods = new QGridLayout;
  methods->setHorizontalSpacing(4);
  methods->setVerticalSpacing(2);
  method_group = new QButtonGroup(box);
  const std::array<std::tuple<QRadioButton**, const char*, const char*, SplitMethod>, 5> radios{{
      {&rb_split_equal, QT_TR_NOOP("按均等份数"), "rb_split_equal", SplitMethod::EqualParts},
      {&rb_split_fixed, QT_TR_NOOP("按固定秒数"), "rb_split_fixed", SplitMethod::FixedSeconds},
      {&rb_split_random, QT_TR_NOOP("随机秒数"), "rb_split_random", SplitMethod::RandomSeconds},
      {&rb_split_sub, QT_TR_NOOP("按字幕分割"), "rb_split_sub", SplitMethod::SubtitleItems},
      {&rb_split_silence, QT_TR_NOOP("按静音分割"), "rb_split_silence", SplitMethod::Silence},
  }};
  int index = 0;
  for (const auto& [member, text, name, method] : radios) {
    *member = new QRadioButton(tr(text), box);
    (*member)->setObjectName(QLatin1String(name));
    // The enum value serves as the button's id. That lets the click handler cast the id back to a
    // SplitMethod, and set_split_method find the button for a method.
    method_group->addButton(*member, static_cast<int>(method));
    // Columns are filled from top to bottom, three to each: index 2 lands in row 2, column 0, and
    // index 4 in row 1, column 1.
    methods->addWidget(*member, index % 3, index / 3);
    ++index;
  }
  // Checking a button from code emits no idClicked, so this changes only what is shown. The
  // settings get their first method in connect_settings_mirror, from split_method_.
  method_group->button(static_cast<int>(SplitSettings().split_method))->setChecked(true);
  // Row 3 is empty and takes the spare height, which keeps the methods together at the top.
  methods->setRowStretch(3, 1);
  // A click writes split_method, also when it is the method already chosen.
  connect(method_group, &QButtonGroup::idClicked, this,
          [this](int id) { set_split_method(static_cast<SplitMethod>(id)); });
  return methods;
}

// Both helpers fill rows 0 to 2 of the same grid: the times use columns 0 and 1, the silence
// values columns 2 and 3. A further row would run into the empty stretch row 3.
QLayout* MainWindow::build_number_entries(QWidget* box) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  add_time_entries(grid, box);
  // The silence method's entries take a column of their own beside the
  // others, so that the section keeps its height.
  add_silence_entries(grid, box);
  grid->setRowStretch(3, 1);
  return grid;
}

// The first texts come from a default-constructed SplitSettings, so the defaults live in one place
// and are not repeated in the window. The entries hold plain text; nothing is checked or converted
// to a number here.
void MainWindow::add_time_entries(QGridLayout* grid, QWidget* box) {
  const SplitSettings defaults;
  parts_entry = new_entry(QStringLiteral("parts_entry"), defaults.parts_text, 6, box);
  seconds_entry = new_entry(QStringLiteral("seconds_entry"), defaults.seconds_text, 6, box);
  min_seconds_entry =
      new_entry(QStringLiteral("min_seconds_entry"), defaults.min_seconds_text, 5, box);
  max_seconds_entry =
      new_entry(QStringLiteral("max_seconds_entry"), defaults.max_seconds_text, 5, box);
  grid->addWidget(grid_label(tr("份数:"), box), 0, 0);
  grid->addWidget(parts_entry, 0, 1, Qt::AlignLeft);
  grid->addWidget(grid_label(tr("每段秒数:"), box), 1, 0);
  grid->addWidget(seconds_entry, 1, 1, Qt::AlignLeft);
  grid->addWidget(grid_label(tr("随机范围:"), box), 2, 0);
  auto* range = new QHBoxLayout;
  range->setSpacing(0);
  range->addWidget(min_seconds_entry);
  range->addWidget(new QLabel(QStringLiteral(" - "), box));
  range->addWidget(max_seconds_entry);
  range->addWidget(new QLabel(tr(" 秒"), box));
  range->addStretch(1);
  // The two limits, the dash and the unit share one cell through a nested row, so they do not
  // widen the grid by further columns.
  grid->addLayout(range, 2, 1, Qt::AlignLeft);
}

void MainWindow::add_silence_entries(QGridLayout* grid, QWidget* box) {
  const SplitSettings defaults;
  min_silence_entry =
      new_entry(QStringLiteral("min_silence_entry"), defaults.min_silence_text, 3, box);
  min_silence_entry->setToolTip(tr("至少这么长的静音处切开（秒）"));
  silence_db_entry =
      new_entry(QStringLiteral("silence_db_entry"), defaults.silence_db_text, 3, box);
  silence_db_entry->setToolTip(tr("低于此音量算作静音（dBFS）"));
  min_piece_entry = new_entry(QStringLiteral("min_piece_entry"), defaults.min_piece_text, 3, box);
  min_piece_entry->setToolTip(tr("更短的片段并入相邻片段（秒）"));
  grid->addWidget(grid_label(tr("静音≥"), box), 0, 2);
  grid->addLayout(with_unit(min_silence_entry, tr("秒"), box), 0, 3, Qt::AlignLeft);
  grid->addWidget(grid_label(tr("阈值"), box), 1, 2);
  grid->addLayout(with_unit(silence_db_entry, QStringLiteral("dB"), box), 1, 3, Qt::AlignLeft);
  grid->addWidget(grid_label(tr("片段≥"), box), 2, 2);
  grid->addLayout(with_unit(min_piece_entry, tr("秒"), box), 2, 3, Qt::AlignLeft);
}

QLayout* MainWindow::build_piece_options(QWidget* box, bool dnd_active) {
  auto* options = new QVBoxLayout;
  options->setSpacing(0);
  keep_last_chk = new QCheckBox(tr("保留最后不足时长的片段"), box);
  keep_last_chk->setObjectName(QStringLiteral("keep_last_chk"));
  // Only the ticks shown are set here; connect_settings_mirror later copies them into settings_.
  keep_last_chk->setChecked(SplitSettings().keep_last);
  options->addWidget(keep_last_chk);
  options->addSpacing(2);
  only_first_chk = new QCheckBox(tr("按固定秒数时：仅输出首段（其余丢弃）"), box);
  only_first_chk->setObjectName(QStringLiteral("only_first_chk"));
  options->addWidget(only_first_chk);
  // The tick decides whether keep-last can be used with fixed seconds, so every change recomputes
  // which inputs are enabled.
  connect(only_first_chk, &QCheckBox::toggled, this, [this] { _toggle_param_inputs(); });
  options->addSpacing(6);
  options->addLayout(build_cue_row(box, dnd_active));
  options->addSpacing(4);
  auto* hint = coloured_label(
      tr("按字幕分割可选择 .txt / .srt / .vtt / .lrc；TXT 会先按停顿自动对齐，再分割"), "#475569",
      box);
  hint->setObjectName(QStringLiteral("segment_hint_var"));
  hint->setWordWrap(true);
  options->addWidget(hint);
  options->addStretch(1);
  return options;
}

QLayout* MainWindow::build_cue_row(QWidget* box, bool dnd_active) {
  auto* cue_row = new QHBoxLayout;
  cue_row->setSpacing(6);
  cue_row->addWidget(new QLabel(tr("分割依据文件:"), box));
  segment_file_entry = new DropLineEdit(box);
  segment_file_entry->setObjectName(QStringLiteral("segment_file_entry"));
  if (dnd_active) {
    // The second function replaces dropped_paths as the reader for this entry. An empty result
    // from dropped_cue_file becomes an empty list and not a list with one empty path;
    // _on_drop_segment_file then leaves the entry as it is. The drop has already been accepted by
    // that time.
    segment_file_entry->set_drop_handler(
        [this](const QStringList& paths) { _on_drop_segment_file(paths); },
        [](const QMimeData& mime) {
          const QString file = dropped_cue_file(mime);
          return file.isEmpty() ? QStringList() : QStringList{file};
        });
  }
  cue_row->addWidget(segment_file_entry, 1);
  segment_file_btn = new QPushButton(tr("浏览…"), box);
  segment_file_btn->setObjectName(QStringLiteral("segment_file_btn"));
  connect(segment_file_btn, &QPushButton::clicked, this, &MainWindow::choose_segment_file);
  cue_row->addWidget(segment_file_btn);
  return cue_row;
}

QWidget* MainWindow::build_threads_section() {
  auto* box = section(tr("线程与行为"), this);
  // One row: the thread count, then the open-folder box.
  auto* row = inner<QHBoxLayout>(box);
  row->setSpacing(6);
  row->addWidget(new QLabel(tr("线程数:"), box));
  const ThreadChoices& choices = thread_choices_;
  thread_combo = new QComboBox(box);
  thread_combo->setObjectName(QStringLiteral("thread_combo"));
  thread_combo->setEditable(false);  // selection only, never typed text
  thread_combo->addItems(choices.texts);
  thread_combo->setCurrentIndex(choices.initial_index);
  thread_combo->setMinimumContentsLength(4);
  // Together with the minimum length of 4, this policy sizes the box by that length and not by its
  // longest item.
  thread_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  row->addWidget(thread_combo);
  // The number is the count of offered choices: with 8 texts the label reads (CPU核心: 8). A change
  // to what thread_choices lists would therefore change this label too.
  row->addWidget(new QLabel(tr("(CPU核心: %1)").arg(static_cast<int>(choices.texts.size())), box));
  row->addSpacing(24);
  open_folder_chk = new QCheckBox(tr("完成后自动打开输出文件夹"), box);
  open_folder_chk->setObjectName(QStringLiteral("open_folder_var"));
  open_folder_chk->setChecked(SplitSettings().open_folder);
  row->addWidget(open_folder_chk);
  row->addStretch(1);
  return box;
}

QWidget* MainWindow::build_log_section() {
  auto* box = section(tr("处理日志"), this);
  auto* column = inner<QVBoxLayout>(box);
  log_text = new QPlainTextEdit(box);
  log_text->setObjectName(QStringLiteral("log_text"));
  log_text->setReadOnly(true);  // only flush_log_buffer writes into it
  log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  log_text->setFont(log_view_font());
  log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The log takes whatever height is left (about twelve lines at the
  // initial size) and shrinks to a few lines on small screens.
  const int margins = 2 * (log_text->frameWidth() + qCeil(log_text->document()->documentMargin()));
  // Frame and document margin count at top and bottom, the latter rounded up as it may be
  // fractional. With lines of 17 pixels, a frame of 1 and a margin of 4, the minimum is 3 * 17 + 2
  // * 5 = 61 pixels. The font must be set before this, as its line spacing is measured here.
  log_text->setMinimumHeight(log_text->fontMetrics().lineSpacing() * kLogMinimumLines + margins);
  column->addWidget(log_text);
  return box;
}

// Each helper first copies the control's present value into settings_, then connects its signal
// for later changes. Without the first copy, a value that nobody touches would not be carried over
// from its control. The field is passed as a member pointer, so one helper serves all the texts
// and another all the ticks. A new entry needs its own line here, or its edits do not reach a run.
void MainWindow::connect_settings_mirror() {
  const auto mirror_text = [this](QLineEdit* entry, QString SplitSettings::*field) {
    settings_.update([&](SplitSettings& s) { s.*field = entry->text(); });
    // textChanged also fires for setText, so a file picked in the dialog or dropped on an entry
    // reaches the settings as typed text does. textEdited would report only the user's typing. The
    // member pointer is captured by value, since the helper's parameters are gone when the signal
    // comes.
    connect(entry, &QLineEdit::textChanged, this, [this, field](const QString& text) {
      settings_.update([&](SplitSettings& s) { s.*field = text; });
    });
  };
  mirror_text(out_entry, &SplitSettings::output_dir);
  mirror_text(parts_entry, &SplitSettings::parts_text);
  mirror_text(seconds_entry, &SplitSettings::seconds_text);
  mirror_text(min_seconds_entry, &SplitSettings::min_seconds_text);
  mirror_text(max_seconds_entry, &SplitSettings::max_seconds_text);
  mirror_text(min_silence_entry, &SplitSettings::min_silence_text);
  mirror_text(silence_db_entry, &SplitSettings::silence_db_text);
  mirror_text(min_piece_entry, &SplitSettings::min_piece_text);
  mirror_text(segment_file_entry, &SplitSettings::segment_file);

  const auto mirror_check = [this](QCheckBox* box, bool SplitSettings::*field) {
    settings_.update([&](SplitSettings& s) { s.*field = box->isChecked(); });
    connect(box, &QCheckBox::toggled, this,
            [this, field](bool on) { settings_.update([&](SplitSettings& s) { s.*field = on; }); });
  };
  mirror_check(keep_last_chk, &SplitSettings::keep_last);
  mirror_check(only_first_chk, &SplitSettings::only_first);
  mirror_check(open_folder_chk, &SplitSettings::open_folder);
  // The method has no single control to mirror, so its starting value is written here;
  // set_split_method writes each later change.
  settings_.update([this](SplitSettings& s) { s.split_method = split_method_; });
}

// --- FrontEnd ---------------------------------------------------------------

void MainWindow::schedule(int delay_ms, std::function<void()> call) {
  // Posted first, so that the timer is created on the window thread whatever
  // thread asks; posted events and equal timers both keep their order.
  QMetaObject::invokeMethod(
      this,
      [this, delay_ms, call = std::move(call)]() mutable {
        // This runs from the event loop, so even a delay of 0 means later and not inside
        // schedule(). The caller can finish its own step before the call happens.
        if (delay_ms <= 0) {
          call();
        } else {
          // With the window as context, the timer's call runs on its thread and is dropped if the
          // window is destroyed before the time is up.
          QTimer::singleShot(delay_ms, this, std::move(call));
        }
      },
      Qt::QueuedConnection);
}

// Returned by value: a caller's copy does not follow edits made in the window afterwards.
SplitSettings MainWindow::current_settings() const { return settings_.get(); }

void MainWindow::flush_log_buffer(const QStringList& messages) {
  // An empty batch has to stop here too, because joining no messages would still append a blank
  // line.
  if (!log_text || messages.isEmpty()) {
    return;  // the window is closing
  }
  // Read-only keeps the user out; programmatic inserts still work.
  QTextCursor cursor(log_text->document());
  // A cursor of its own puts the text at the end wherever the user has clicked. Inserting through
  // the view's cursor would put it there instead, and would replace a selection.
  cursor.movePosition(QTextCursor::End);
  // The closing line break lets the next batch start on a new line: "a" and "b" are written as two
  // lines, and a later "c" becomes the third.
  cursor.insertText(messages.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  // The least scrolling that shows the end: the last line sits at the bottom.
  log_text->moveCursor(QTextCursor::End);
  log_text->ensureCursorVisible();
}

void MainWindow::show_error(const QString& title, const QString& text) {
  prompts_.show_error(this, title, text);
}

void MainWindow::update_ui_state(bool processing) {
  // At once on the window thread, so that a second click on "开始处理"
  // already finds it disabled; from any other thread as a later step.
  if (QThread::currentThread() == thread()) {
    apply_ui_state(processing);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, processing] { apply_ui_state(processing); }, Qt::QueuedConnection);
}

// Can be called when no run is going on: apply_ui_state then sees no change from running to idle
// and leaves the run view alone.
void MainWindow::reset_ui() { update_ui_state(false); }

// Compares the new state with processing_ to find the moments when a run begins or ends. Both
// flags must be computed before processing_ is overwritten, or neither could become true. Going
// from false to true calls begin_run_view once; a second true calls neither view function but
// still sets the controls and puts the progress back to 0.
void MainWindow::apply_ui_state(bool processing) {
  const bool starting = processing && !processing_;
  const bool ending = !processing && processing_;
  processing_ = processing;
  if (starting) {
    begin_run_view();
  } else if (ending) {
    end_run_view();
  }
  _set_state(start_btn, !processing);
  _set_state(stop_btn, processing);
  // Defaults would change the method under a running run.
  _set_state(defaults_btn, !processing);
  // A run reads these per file: they stay as the run started.
  _set_state(more_options_btn, !processing);
  if (processing) {
    progress->setValue(0);  // every run starts from nothing done
    // The method buttons are locked along with the entries, so a click cannot change the method or
    // unlock inputs during the run. The output folder is not in this list and stays editable. A
    // new parameter control has to be added here and in _toggle_param_inputs.
    for (QWidget* control : std::initializer_list<QWidget*>{
             thread_combo, rb_split_equal, rb_split_fixed, rb_split_random, rb_split_sub,
             rb_split_silence, parts_entry, seconds_entry, min_seconds_entry, max_seconds_entry,
             min_silence_entry, silence_db_entry, min_piece_entry, keep_last_chk, only_first_chk,
             segment_file_entry, segment_file_btn}) {
      _set_state(control, false);
    }
    return;
  }
  // The thread count does not depend on the method, so it is enabled directly.
  // _toggle_param_inputs decides about the rest, because enabling everything would also open the
  // entries of methods that are not chosen.
  _set_state(thread_combo, true);
  _toggle_param_inputs();
}

void MainWindow::deferred_ui_setup() {
  update_ui_state(false);
  _toggle_param_inputs();
}

// --- Method rules -------------------------------------------------------------

void MainWindow::_set_state(QWidget* control, bool enabled) {
  // A null control is passed over, so callers need not check whether it has been built.
  if (control) {
    control->setEnabled(enabled);
  }
}

// The one place that changes the method: field, button, settings and enabled inputs move together.
// split_method_ has to be set before _toggle_param_inputs, which reads it. Checking the button
// emits no idClicked, so the click handler is not entered again.
void MainWindow::set_split_method(SplitMethod method) {
  split_method_ = method;
  // The group returns null for an id it does not hold; the method is then still stored, with no
  // button checked for it.
  if (QAbstractButton* button = method_group->button(static_cast<int>(method))) {
    button->setChecked(true);
  }
  settings_.update([method](SplitSettings& s) { s.split_method = method; });
  _toggle_param_inputs();
}

// Enables the method buttons, disables all the method's inputs, then opens those of the current
// method. Starting from all disabled means the previous method need not be known. With EqualParts,
// for example, only parts_entry stays open. As this also enables the method buttons,
// apply_ui_state calls it only in the branch for no run.
void MainWindow::_toggle_param_inputs() {
  for (QWidget* radio : std::initializer_list<QWidget*>{
           rb_split_equal, rb_split_fixed, rb_split_random, rb_split_sub, rb_split_silence}) {
    _set_state(radio, true);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{
           parts_entry, seconds_entry, min_seconds_entry, max_seconds_entry, min_silence_entry,
           silence_db_entry, min_piece_entry, keep_last_chk, only_first_chk, segment_file_entry,
           segment_file_btn}) {
    _set_state(control, false);
  }
  switch (split_method_) {
    case SplitMethod::EqualParts:
      _set_state(parts_entry, true);
      break;
    case SplitMethod::FixedSeconds:
      _set_state(seconds_entry, true);
      _set_state(only_first_chk, true);
      // Disabled, keep-last keeps its tick, and a run still reads it.
      _set_state(keep_last_chk, !(only_first_chk && only_first_chk->isChecked()));
      break;
    case SplitMethod::RandomSeconds:
      _set_state(min_seconds_entry, true);
      _set_state(max_seconds_entry, true);
      _set_state(keep_last_chk, true);
      break;
    case SplitMethod::SubtitleItems:
      _set_state(segment_file_entry, true);
      _set_state(segment_file_btn, true);
      break;
    case SplitMethod::Silence:
      _set_state(min_silence_entry, true);
      _set_state(silence_db_entry, true);
      _set_state(min_piece_entry, true);
      break;
  }
}

void MainWindow::choose_segment_file() {
  const QString filter =
      tr("字幕 / TXT 文件 (*.txt *.srt *.vtt *.lrc);;"
         "TXT 文件（无时间轴） (*.txt);;"
         "字幕文件（带时间轴） (*.srt *.vtt *.lrc);;"
         "所有文件 (*.*)");
  // One key serves both to look up the starting folder and to store the new one, so the next
  // dialog opens where the last file was chosen.
  const QString picker = QStringLiteral("cue_file");
  const QString chosen =
      prompts_.pick_file(this, tr("选择字幕 / TXT 文件"), filter, picker_folder(picker));
  // An empty answer changes neither the entry nor the remembered folder. Otherwise setText also
  // updates the settings through the mirror.
  if (!chosen.isEmpty()) {
    segment_file_entry->setText(chosen);
    remember_picker_folder(picker, QFileInfo(chosen).path());
  }
}

// Only the first path is used, and an empty list or an empty first path leaves the entry
// unchanged. The existing text is replaced, not added to.
void MainWindow::_on_drop_segment_file(const QStringList& paths) {
  if (!paths.isEmpty() && !paths.first().isEmpty()) {
    segment_file_entry->setText(paths.first());
  }
}

QString MainWindow::thread_text() const { return thread_combo->currentText(); }

// Gathers what a run needs at the moment of the call: the mirrored settings, the source list, and
// the chosen thread text turned into a limit with the machine's ideal thread count at hand. The
// number entries are still text in the settings, so this step does not check them.
RunRequest MainWindow::run_request() const {
  return RunRequest{current_settings(), source_items(),
                    max_threads_from_text(thread_text(), QThread::idealThreadCount())};
}

}  // namespace mediasplit
