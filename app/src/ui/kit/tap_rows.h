#pragma once
// Painted lists of rows of one height, for lists that may hold thousands: only the rows in sight are
// painted, and a left click taps the row under it.
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace zv {

class TapRows : public QWidget {
 public:
  // A list that lights rows shows a hand over them and lights the row under the mouse.
  TapRows(int rowHeight, bool lights, QWidget* parent) : QWidget(parent), rowHeight_(rowHeight), lights_(lights) {
    if (!lights_) return;
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
  }
  int rowHeight() const { return rowHeight_; }

 protected:
  virtual int rowCount() const = 0;
  virtual void tapRow(int index) = 0;
  // Paints one row in its box, the painter antialiased.
  virtual void paintRow(QPainter& /*painter*/, int /*index*/, const QRect& /*box*/) {}
  // The lit row; -1 when none.
  int hovered() const { return hovered_; }
  void forgetHovered() { hovered_ = -1; }

  void paintEvent(QPaintEvent* event) override {
    const int count = rowCount();
    if (count <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int first = std::clamp(event->rect().top() / rowHeight_, 0, count - 1);
    const int last = std::clamp(event->rect().bottom() / rowHeight_, 0, count - 1);
    for (int i = first; i <= last; ++i) paintRow(p, i, QRect(0, i * rowHeight_, width(), rowHeight_));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    const int index = at.y() / rowHeight_;
    if (event->button() == Qt::LeftButton && rect().contains(at) && index < rowCount()) tapRow(index);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!lights_) return QWidget::mouseMoveEvent(event);
    const int at = static_cast<int>(event->position().y()) / rowHeight_;
    if (at == hovered_) return;
    hovered_ = at;
    update();
  }
  void leaveEvent(QEvent* event) override {
    if (!lights_) return QWidget::leaveEvent(event);
    hovered_ = -1;
    update();
  }

 private:
  int rowHeight_;
  bool lights_;
  int hovered_ = -1;
};

// Rows that each open an id, 62 high, lit under the mouse; the list is as high as its rows.
class ShopTapRows : public TapRows {
 public:
  static constexpr int kRowHeight = 62;

  explicit ShopTapRows(std::function<void(QString)> tap, QWidget* parent = nullptr)
      : TapRows(kRowHeight, true, parent), tap_(std::move(tap)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Taps the row at this index; false when there is none or it has no id.
  bool tap(int index) {
    if (index < 0 || index >= rowCount()) return false;
    const QString id = rowId(index);
    if (id.isEmpty()) return false;
    if (tap_) tap_(id);
    return true;
  }

 protected:
  virtual QString rowId(int index) const = 0;
  void tapRow(int index) override { tap(index); }

  // Call when the rows change: the list takes their height and forgets the lit row.
  void rowsChanged() {
    forgetHovered();
    setFixedHeight(rowCount() * kRowHeight);
    update();
  }

 private:
  std::function<void(QString)> tap_;
};

}  // namespace zv
