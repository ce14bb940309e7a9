// Paints the waveform and the planned pieces; turns mouse and wheel into view and edge changes.
#include "ui/waveform_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace mediasplit {

namespace {

// Shows a stretch of the medium, held as view_start_ and view_span_ in seconds, and lets the mouse
// move through it. x_of and time_at convert between seconds and pixels for painting and mouse
// handling alike, so both agree on where an edge lies. The setters store their data and ask for a
// repaint; zoom and scroll_to also clamp the view and emit view_changed. A drag changes only what
// is painted: plan_ stays as it was, and the release emits edge_dragged for the owner of the plan
// to act on.
constexpr double kGripPixels = 5.0;
constexpr double kShortestSpan = 0.05;  // the deepest zoom, in seconds
constexpr double kCaptionPixels = 24.0;

// `tint` at `alpha` (0–255) over `base`, as one opaque colour.
QColor blended(const QColor& base, const QColor& tint, int alpha) {
  // Alpha 0 gives the base and 255 the tint; 200 under 100 at alpha 90 gives 42000 / 255, cut to
  // 164.
  const auto mix = [alpha](int under, int over) {
    return (under * (255 - alpha) + over * alpha) / 255;
  };
  return {mix(base.red(), tint.red()), mix(base.green(), tint.green()),
          mix(base.blue(), tint.blue())};
}

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("preview_waveform"));
  setMinimumHeight(120);
  // Without tracking, moves arrive only while a button is down, and the cursor could not change
  // over an edge.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformView::set_duration(double seconds) {
  duration_ = std::max(0.0, seconds);
  view_start_ = 0.0;
  view_span_ = duration_;
  update();
}

void WaveformView::set_peaks(std::vector<Peak> peaks, double peaks_per_second) {
  peaks_ = std::move(peaks);
  peaks_per_second_ = peaks_per_second;
  update();
}

void WaveformView::set_plan(const std::vector<Segment>& plan) {
  plan_ = plan;
  update();
}

void WaveformView::set_selected(std::optional<std::size_t> index) {
  selected_ = index;
  if (index && *index < plan_.size()) {
    // Brings the selected piece into view without changing the zoom.
    const Segment& piece = plan_[*index];
    // Only a piece wholly outside the view scrolls it. With a span of 20 s, a piece starting at
    // 100 s puts the view's start at 98 s, a tenth of the span ahead of it.
    if (piece.end < view_start_ || piece.start > view_start_ + view_span_) {
      scroll_to(piece.start - view_span_ * 0.1);
    }
  }
  update();
}

void WaveformView::set_play_position(std::optional<double> seconds) {
  play_position_ = seconds;
  update();
}

void WaveformView::clamp_view() {
  // The span comes first because the latest possible start depends on it. For a medium shorter
  // than kShortestSpan the lower bound drops to the duration, as std::clamp needs its bounds in
  // order.
  view_span_ = std::clamp(view_span_, std::min(kShortestSpan, duration_), duration_);
  view_start_ = std::clamp(view_start_, 0.0, std::max(0.0, duration_ - view_span_));
}

void WaveformView::zoom(double factor, std::optional<double> anchor) {
  if (duration_ <= 0.0 || factor <= 0.0) {
    return;
  }
  const double at = anchor.value_or(view_start_ + view_span_ / 2.0);
  // The share is the anchor's place within the view. From a start of 0 and a span of 40, zooming
  // by 2 at 10 s gives a share of 0.25, a span of 20 and a new start of 5, so 10 s stays at the
  // same x.
  const double share = view_span_ > 0.0 ? (at - view_start_) / view_span_ : 0.5;
  view_span_ /= factor;
  // The span must have its final value before the start is worked out from it; the second clamp
  // then keeps the start inside the medium, which near either end may shift the anchor.
  clamp_view();
  view_start_ = at - share * view_span_;
  clamp_view();
  update();
  emit view_changed();
}

void WaveformView::scroll_to(double view_start) {
  view_start_ = view_start;
  clamp_view();
  update();
  emit view_changed();
}

double WaveformView::x_of(double seconds) const {
  if (view_span_ <= 0.0) {
    return 0.0;
  }
  // Not clamped: times outside the view give an x below 0 or beyond the width, which paintEvent
  // uses to skip pieces.
  return (seconds - view_start_) / view_span_ * width();
}

double WaveformView::time_at(double x) const {
  if (width() <= 0) {
    return view_start_;
  }
  // Clamped to the medium, so a drag that leaves the widget still yields a valid time.
  return std::clamp(view_start_ + x / width() * view_span_, 0.0, duration_);
}

std::optional<WaveformView::Grip> WaveformView::grip_at(double x) const {
  std::optional<Grip> best;
  // Starting at the limit means an edge must be nearer than 5 pixels, or exactly that far and on
  // the selected piece.
  double best_distance = kGripPixels;
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    for (const PieceEdge edge : {PieceEdge::Start, PieceEdge::End}) {
      const double at = edge == PieceEdge::Start ? plan_[i].start : plan_[i].end;
      const double distance = std::abs(x_of(at) - x);
      // At a shared edge the selected piece's edge wins.
      if (distance < best_distance || (distance <= best_distance && selected_ == i)) {
        best = Grip{i, edge};
        best_distance = distance;
      }
    }
  }
  return best;
}

void WaveformView::paintEvent(QPaintEvent* /*event*/) {
  // Everything is drawn as opaque whole-pixel rectangles: those the raster
  // engine fills row by row directly, where a translucent fill or a line
  // goes through its span blending, which hands every tall shape to a
  // thread pool. A whole-hour view draws thousands of them per repaint.
  QPainter painter(this);
  const QRect area = rect();
  const QColor base = palette().base().color();
  painter.fillRect(area, base);
  const int height = area.height();
  const double middle = height / 2.0;
  const double half = height / 2.0 - 2.0;
  const auto column_of = [](double x) { return static_cast<int>(std::lround(x)); };

  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const Segment& piece = plan_[i];
    double left = x_of(piece.start);
    double right = x_of(piece.end);
    if (dragging_ && drag_time_ && dragging_->index == i) {
      (dragging_->edge == PieceEdge::Start ? left : right) = x_of(*drag_time_);
    }
    if (right < 0 || left > area.width()) {
      continue;
    }
    const bool chosen = selected_ == i;
    const QColor tint = chosen ? palette().highlight().color() : QColor(90, 140, 220);
    // Alternating between 40 and 60 keeps touching pieces apart to the eye.
    const int alpha = chosen ? 90 : 40 + 20 * static_cast<int>(i % 2);
    const int from = std::max(0, column_of(left));
    const int to = std::min(area.width(), column_of(right));
    painter.fillRect(QRect(from, 0, to - from, height), blended(base, tint, alpha));
    const QColor edge = chosen ? palette().highlight().color() : QColor(60, 90, 160);
    // The edges use the unclamped positions, so a piece that begins left of the view shows no
    // false edge at x 0.
    painter.fillRect(QRect(column_of(left), 0, 1, height), edge);
    painter.fillRect(QRect(column_of(right), 0, 1, height), edge);
    // Zoomed far out, pieces are a few pixels wide: a caption would not fit,
    // and laying out hundreds of them would make every repaint slow.
    if (right - left < kCaptionPixels) {
      continue;
    }
    QString caption = QString::number(i + 1);
    if (piece.label && !piece.label->isEmpty()) {
      caption += QStringLiteral(" ") + *piece.label;
    }
    if (piece.boundary_silence_ms) {
      caption += QStringLiteral(" [%1 ms]").arg(*piece.boundary_silence_ms);
    }
    const QRectF region(left, 0, right - left, height);
    painter.setPen(palette().text().color());
    painter.drawText(region.adjusted(3, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop,
                     painter.fontMetrics().elidedText(
                         caption, Qt::ElideRight, std::max(0, static_cast<int>(right - left) - 5)));
  }

  const std::vector<Peak> columns = peaks_for_columns(peaks_, peaks_per_second_, view_start_,
                                                      view_start_ + view_span_, area.width());
  const QColor ink = palette().windowText().color();
  for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
    const Peak& peak = columns[static_cast<std::size_t>(x)];
    // y grows downwards, so the high value gives the top. At a height of 120, middle is 60 and
    // half is 58: a peak from -0.5 to 0.5 runs from row 31 to row 89.
    const int top = column_of(middle - peak.high * half);
    const int bottom = column_of(middle - peak.low * half);
    // The added 1 counts both end rows, so silence and columns without peaks still show as a line
    // one pixel high.
    painter.fillRect(QRect(x, top, 1, bottom - top + 1), ink);
  }

  if (play_position_) {
    painter.fillRect(QRect(column_of(x_of(*play_position_)), 0, 2, height), QColor(Qt::red));
  }
}

void WaveformView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (event->modifiers() & Qt::ShiftModifier) {
    scroll_to(view_start_ - steps * view_span_ * 0.1);
  } else {
    // A power makes steps cancel out: one notch in multiplies by 1.25 and one notch out by 0.8.
    zoom(std::pow(1.25, steps), time_at(event->position().x()));
  }
  event->accept();
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  const double x = event->position().x();
  // An edge takes precedence over the piece beneath it: a press that grips one neither picks a
  // position nor clicks a piece.
  dragging_ = grip_at(x);
  if (dragging_) {
    drag_time_ = time_at(x);
    return;
  }
  emit position_picked(time_at(x));
  if (const auto index = piece_at(plan_, time_at(x))) {
    emit piece_clicked(*index);
  }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (dragging_) {
    drag_time_ = time_at(x);
    update();
    return;
  }
  setCursor(grip_at(x) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) {
    return;
  }
  const Grip grip = *dragging_;
  const double at = time_at(event->position().x());
  // The drag is cleared before the signal goes out, so a slot that sets a new plan or repaints
  // finds no drag still under way.
  dragging_.reset();
  drag_time_.reset();
  update();
  emit edge_dragged(grip.index, grip.edge, at);
}

void WaveformView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends the second press of a double click here and not to mousePressEvent, so the first
  // press has already emitted its click signals.
  if (const auto index = piece_at(plan_, time_at(event->position().x()))) {
    emit piece_activated(*index);
  }
}

}  // namespace mediasplit
