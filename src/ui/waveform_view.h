// The waveform of a medium with its planned pieces as regions to select and resize.
#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "plan/segment.h"
#include "ui/plan_edits.h"
#include "ui/waveform_peaks.h"

namespace mediasplit {

class WaveformView : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformView(QWidget* parent = nullptr);

  void set_duration(double seconds);
  void set_peaks(std::vector<Peak> peaks, double peaks_per_second);
  void set_plan(const std::vector<Segment>& plan);
  void set_selected(std::optional<std::size_t> index);
  void set_play_position(std::optional<double> seconds);

  // The visible stretch of time; zooming keeps `anchor` where it is.
  void zoom(double factor, std::optional<double> anchor = std::nullopt);
  void scroll_to(double view_start);
  double view_start() const { return view_start_; }
  double view_span() const { return view_span_; }
  double duration() const { return duration_; }
  const std::vector<Peak>& peaks() const { return peaks_; }
  const std::vector<Segment>& plan() const { return plan_; }
  std::optional<std::size_t> selected() const { return selected_; }
  std::optional<double> play_position() const { return play_position_; }

  // The x of a time and the time at an x, for the current view.
  double x_of(double seconds) const;
  double time_at(double x) const;

  QSize sizeHint() const override { return {800, 160}; }

 signals:
  void piece_clicked(std::size_t index);
  void position_picked(double seconds);     // a click: where a split would fall
  void piece_activated(std::size_t index);  // a double click: play it
  void edge_dragged(std::size_t index, PieceEdge edge, double seconds);
  void view_changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Grip {
    std::size_t index;
    PieceEdge edge;
  };
  std::optional<Grip> grip_at(double x) const;
  void clamp_view();

  double duration_ = 0.0;
  std::vector<Peak> peaks_;
  double peaks_per_second_ = 100.0;
  std::vector<Segment> plan_;
  std::optional<std::size_t> selected_;
  std::optional<double> play_position_;
  double view_start_ = 0.0;
  double view_span_ = 0.0;  // 0: the whole medium
  std::optional<Grip> dragging_;
  std::optional<double> drag_time_;
};

}  // namespace mediasplit
