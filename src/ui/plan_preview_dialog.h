// Reviews what a run would make of one file: waveform, pieces, edits; cuts nothing.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "media/child_registry.h"
#include "engine/one_file_split.h"
#include "ui/sound_output.h"
#include "ui/waveform_peaks.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTableWidget;
class QUndoStack;

namespace mediasplit {

class PiecePlayer;
class WaveformView;

// Shows what a run would make of one file, without cutting or creating
// anything, and lets the user review it: the waveform with a region per
// piece, the table beside it, and edits of the pieces (undoable) that can be
// saved as an SRT, played piece by piece, or cut. The plan, then the
// waveform, are made on a thread of their own, so that neither freezes the
// window; closing the dialog ("取消" while it is busy) ends their FFmpeg
// child at once, and so it does the one that decodes a piece being played.
class PlanPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  // `open_sound` opens the output pieces play through; null: there is none,
  // and the play button says so.
  PlanPreviewDialog(const SplitSettings& settings, const QString& file_path,
                    SoundOutputOpener open_sound, QWidget* parent = nullptr);
  // Ends a running analysis and waits for its thread (quick once its child
  // is gone), so that no thread or temporary file outlives the dialog.
  ~PlanPreviewDialog() override;

  bool busy() const { return busy_; }
  bool waveform_busy() const { return waveform_busy_; }

  // The pieces as edited so far (the plan's own before any edit).
  const std::vector<Segment>& pieces() const { return pieces_; }
  QUndoStack* undo_stack() const { return undo_; }

  // Seams for the save: where to write (empty: cancelled), and whether an
  // existing file may be replaced. Default: Qt's file dialog and question box.
  std::function<QString(const QString& suggested)> pick_save_path;
  std::function<bool(const QString& existing)> confirm_overwrite;

  // Replaces the pieces (one undoable step).
  void change_pieces(const std::vector<Segment>& pieces, const QString& what);
  // Writes the pieces as an SRT; the file written, empty when none was.
  QString save_as_subtitles();
  // Plays the selected piece, or stops what plays.
  void toggle_play();
  bool playing() const;

 signals:
  // "按此计划分割": the edited plan was saved as `cue_file`; cut the file with it.
  void run_requested(const QString& cue_file);

 private:
  struct Outcome {
    std::optional<FilePlan> plan;
    QStringList log_lines;  // what the planner reports on the way (subtitle methods)
    QString error;
  };

  void start(const SplitSettings& settings);
  void show_outcome(const Outcome& outcome);
  void show_waveform(std::vector<Peak> peaks, const QString& error);
  void cancel();
  void show_pieces(const std::vector<Segment>& pieces);
  void fill_table();
  void select_piece(std::optional<std::size_t> index);
  std::optional<std::size_t> selected_piece() const;
  void table_item_changed(int row, int column);
  void update_buttons();
  void sync_scrollbar();
  void play_piece(std::size_t index);
  void show_play_position(double seconds);
  void run_this_plan();

  friend class PieceChange;

  QString file_path_;
  ChildRegistry children_;  // this preview's children only
  std::atomic<bool> stop_{false};
  std::thread planner_;
  bool busy_ = true;
  bool waveform_busy_ = false;
  std::optional<FilePlan> plan_;
  std::vector<Segment> pieces_;
  bool filling_table_ = false;
  std::optional<double> play_position_;  // the last click on the waveform, or where playing got to
  SoundOutputOpener open_sound_;
  PiecePlayer* player_ = nullptr;  // made on the first play

  QLabel* status_label_ = nullptr;
  QProgressBar* busy_bar_ = nullptr;
  WaveformView* waveform_ = nullptr;
  QScrollBar* scrollbar_ = nullptr;
  QTableWidget* table_ = nullptr;
  QUndoStack* undo_ = nullptr;
  QPushButton* play_btn_ = nullptr;
  QPushButton* split_btn_ = nullptr;
  QPushButton* merge_btn_ = nullptr;
  QPushButton* delete_btn_ = nullptr;
  QPushButton* save_btn_ = nullptr;
  QPushButton* run_btn_ = nullptr;
  QPushButton* close_btn_ = nullptr;
};

}  // namespace mediasplit
