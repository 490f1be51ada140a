#pragma once
// The pieces the full-screen video viewers share: the black page with its top bar, and the arc that
// turns while a video gets ready.
#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QTimerEvent;
class QVBoxLayout;

namespace zv {

class ZvPage;

// Makes the page black and gives it a bare column (no margins, no spacing) whose first row is the top
// bar: 8 around, the white back arrow that finishes the page. Gives the column; the bar in `bar`.
QVBoxLayout* blackViewerColumn(ZvPage* page, QHBoxLayout*& bar);

// An arc of 28 turning in the middle while a video gets ready: in `colour`, or in the look's gold when
// none is given.
class VideoWaitArc : public QWidget {
 public:
  explicit VideoWaitArc(QWidget* parent, QColor colour = {});

 protected:
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
  int timer_ = 0;
  int angle_ = 0;
};

}  // namespace zv
