// The program's only window, and the front end the batch engine reports to.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>

#include "sources/source_paths.h"
#include "plan/split_method.h"
#include "engine/front_end.h"
#include "engine/run_request.h"
#include "ui/file_states.h"
#include "ui/remembered_settings.h"
#include "ui/settings_mirror.h"
#include "ui/thread_choices.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;

namespace mediasplit {

class DropLineEdit;
class DropListWidget;
class UserPrompts;

// The program's only window: its controls with their defaults, the
// availability rules, the source list actions, and the FrontEnd the batch
// engine reports to. Everything here runs on the window thread except
// schedule() and current_settings(). Controls carry their member names as
// object names (out_entry, parts_entry, start_btn, …).
class MainWindow : public QWidget, public FrontEnd {
  Q_OBJECT

 public:
  // `dnd_active`: the two drop targets take drops; `dnd_status`: the fixed
  // text of the status line.
  MainWindow(UserPrompts& prompts, bool dnd_active, const QString& dnd_status,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The size the window opens at where the screen allows it.
  static constexpr QSize kInitialSize{920, 820};

  // FrontEnd
  void schedule(int delay_ms, std::function<void()> call) override;
  // The values the controls hold right now (thread-safe).
  SplitSettings current_settings() const;
  void flush_log_buffer(const QStringList& messages) override;
  void set_progress(double percent) override;
  void set_status(const QString& status) override;
  void show_error(const QString& title, const QString& text) override;
  // Applied at once on the window thread, posted to it from any other.
  void update_ui_state(bool processing) override;
  // The state column, the time left and the end of the run.
  void file_finished(const FileReport& report) override;
  void piece_finished(const PieceReport& report) override;
  void run_ended(const RunSummary& summary) override;

  // Role of a source row's state text (shown right-aligned in the row).
  static constexpr int kStateRole = Qt::UserRole + 1;
  // The state a file of the list stands in (none before its first run).
  std::optional<FileState> file_state(const QString& file) const;
  // "剩余约 m 分 s 秒" while a run has done enough to tell; empty otherwise.
  QString time_left() const { return time_left_; }
  // Why the entry's text is no number the method can use; empty when it is.
  QString entry_problem(const QLineEdit* entry) const;

  void reset_ui();
  void deferred_ui_setup();
  void _toggle_param_inputs();
  void choose_segment_file();
  // Writes split_method (the radio buttons) and applies the method rules.
  void set_split_method(SplitMethod method);

  // The source list (window thread).
  void add_files();
  void add_folder();
  void clear_source();
  // "清空" as the button and menu do it: asks first (a non-empty list).
  void ask_clear_source();
  // Removes the selected rows (Delete, Backspace or the list's menu). A run
  // in progress keeps the list it copied when it started.
  void remove_selected();
  void choose_outdir();
  void _append_source(const QStringList& files);
  void _set_source(const QStringList& files);
  // The files of a gathering; its notes go to the log.
  QStringList take_notes(const GatheredSources& gathered);
  void _set_default_outdir_from_files(const QStringList& files);
  const QStringList& source_items() const { return source_items_.items(); }

  QString thread_text() const;
  // What Start hands to the engine: the controls' values, the source list
  // and the thread count, as they stand now.
  RunRequest run_request() const;

  // The plan of the selected file (or the list's first) in a dialog of its own.
  void preview_plan();
  // The file preview_plan shows; empty when the list is empty.
  QString preview_file() const;
  // "按此计划分割": a run of `media` alone, cut by the subtitle method with
  // `cue_file` (the review's saved plan); refused while a run goes on.
  // False when refused (a run is going on).
  bool start_plan_run(const QString& media, const QString& cue_file);

  // Remembered settings. `store` (kept, may be null: nothing is remembered)
  // gives the values the controls start with, the pickers' folders and the
  // window's geometry; save_settings writes them back.
  void use_settings_store(QSettings* store);
  void save_settings();
  RememberedSettings remembered_settings() const;
  void apply_remembered_settings(const RememberedSettings& values);
  // "更多选项…": the dialog of the manifest, the aligned subtitle file, the
  // padding and the video exactness; OK takes its values for the next run.
  void show_more_options();

  // "恢复默认设置": the values of a first start (not while a run goes on).
  void restore_default_settings();
  // The button's way: asks first.
  void ask_restore_default_settings();

  // A window larger than the screen's `available` area (the initial size on
  // a small screen, or a size remembered from a larger one) opens at the
  // size that screen offers.
  void fit_to_screen(const QRect& available);

  // Runs instead of closing the window (the program ends the process there).
  void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }
  // Where the source list's notes go (what a folder walk passed over): the run log.
  void set_log_sink(std::function<void(const QString&)> sink) { log_sink_ = std::move(sink); }

 signals:
  void start_requested();
  // A run other than the list's (the review's "按此计划分割").
  void start_requested_with(const RunRequest& request);
  void stop_requested();
  // "完成后自动打开输出文件夹" changed; it stays usable during a run.
  void open_folder_toggled(bool open);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  static void _set_state(QWidget* control, bool enabled);
  // Drops reach these through the drop targets: onto the list, the output
  // entry and the cue-file entry (already local paths).
  void _on_drop_replace(const QStringList& paths);
  void _on_drop_outdir(const QStringList& paths);
  void _on_drop_segment_file(const QStringList& paths);
  void _refresh_source_list();
  void show_row_state(int row);
  // Files now in the list that the running run does not cut: marked, and
  // said once in the log.
  void note_files_for_next_run(const QStringList& before);
  void set_file_state(const QString& file, const FileState& state);
  void refresh_title();
  // Start, unless the active method's entry holds no usable number.
  void request_start();
  void check_entry(QLineEdit* entry);
  void build_shortcuts();
  void set_tool_tips();
  void mark_run_failed(bool failed);
  // A run starts (every listed file waits) or the window goes idle.
  void begin_run_view();
  void end_run_view();

  void _build_layout(bool dnd_active, const QString& dnd_status);
  QWidget* build_output_section(bool dnd_active);
  QWidget* build_source_section(bool dnd_active);
  QWidget* build_params_section(bool dnd_active);
  QLayout* build_method_choice(QWidget* box);
  QLayout* build_number_entries(QWidget* box);
  void add_time_entries(QGridLayout* grid, QWidget* box);
  void add_silence_entries(QGridLayout* grid, QWidget* box);
  QLayout* build_piece_options(QWidget* box, bool dnd_active);
  QLayout* build_cue_row(QWidget* box, bool dnd_active);
  QWidget* build_threads_section();
  QWidget* build_log_section();
  QLayout* build_control_row();
  void build_source_actions();
  void apply_ui_state(bool processing);
  void connect_settings_mirror();
  // The start folder of a picker and what it remembers after an answer.
  QString picker_folder(const QString& picker) const;
  void remember_picker_folder(const QString& picker, const QString& folder);

  UserPrompts& prompts_;
  SettingsMirror settings_;
  SourceItems source_items_;
  SplitMethod split_method_ = SplitMethod::EqualParts;
  ThreadChoices thread_choices_;
  bool processing_ = false;
  std::function<void()> close_handler_;
  std::function<void(const QString&)> log_sink_;
  QSettings* store_ = nullptr;
  // The interface language chosen for the next start ("" follows the desktop).
  QString interface_language_;
  QHash<QString, QString> picker_folders_;
  QHash<QString, FileState> file_states_;
  QSet<QString> run_files_;       // the running (or last) run's list
  QStringList plan_run_sources_;  // while the review's run starts: its only file
  QElapsedTimer run_clock_;
  int run_pieces_ = 0;
  double run_percent_ = 0.0;
  QString status_;  // the engine's last status, empty before the first
  QString time_left_;
  QList<QPair<QString, QString>> run_failures_;  // file name and reason

  DropLineEdit* out_entry = nullptr;
  QCheckBox* include_subfolders = nullptr;
  QLabel* count_label = nullptr;
  DropListWidget* src_list = nullptr;
  QButtonGroup* method_group = nullptr;
  QRadioButton* rb_split_equal = nullptr;
  QRadioButton* rb_split_fixed = nullptr;
  QRadioButton* rb_split_random = nullptr;
  QRadioButton* rb_split_sub = nullptr;
  QRadioButton* rb_split_silence = nullptr;
  QLineEdit* parts_entry = nullptr;
  QLineEdit* seconds_entry = nullptr;
  QLineEdit* min_seconds_entry = nullptr;
  QLineEdit* max_seconds_entry = nullptr;
  QLineEdit* min_silence_entry = nullptr;
  QLineEdit* silence_db_entry = nullptr;
  QLineEdit* min_piece_entry = nullptr;
  QCheckBox* keep_last_chk = nullptr;
  QCheckBox* only_first_chk = nullptr;
  DropLineEdit* segment_file_entry = nullptr;
  QPushButton* segment_file_btn = nullptr;
  QComboBox* thread_combo = nullptr;
  QCheckBox* open_folder_chk = nullptr;
  QPushButton* start_btn = nullptr;
  QPushButton* stop_btn = nullptr;
  QPushButton* preview_btn = nullptr;
  QPushButton* defaults_btn = nullptr;
  QPushButton* more_options_btn = nullptr;
  QAction* remove_action = nullptr;
  QAction* clear_action = nullptr;
  QProgressBar* progress = nullptr;
  QPointer<QPlainTextEdit> log_text;
  QLabel* dnd_label = nullptr;
  QLabel* time_left_label = nullptr;
};

}  // namespace mediasplit
