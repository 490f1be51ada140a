#pragma once
// A painted list of rows of one height: a tap opens the row's id, the row under the mouse is lit.
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace zv {

class ShopTapRows : public QWidget {
 public:
  static constexpr int kRowHeight = 62;

  explicit ShopTapRows(std::function<void(QString)> tap, QWidget* parent = nullptr)
      : QWidget(parent), tap_(std::move(tap)) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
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
  virtual int rowCount() const = 0;
  virtual QString rowId(int index) const = 0;

  // Call when the rows change: the list takes their height and forgets the lit row.
  void rowsChanged() {
    hovered_ = -1;
    setFixedHeight(rowCount() * kRowHeight);
    update();
  }
  int hovered() const { return hovered_; }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      tap(static_cast<int>(event->position().y()) / kRowHeight);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const int at = static_cast<int>(event->position().y()) / kRowHeight;
    if (at == hovered_) return;
    hovered_ = at;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = -1;
    update();
  }

 private:
  std::function<void(QString)> tap_;
  int hovered_ = -1;
};

}  // namespace zv
