#pragma once
// Rounded boxes painted behind what a widget holds: a fill, and a 1 px border when one is given; and
// the thin line drawn across a column.
#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace zv {

// Paints the box, antialiased; with a border, half a pixel in, so the line falls on whole pixels.
void paintRoundBox(QPainter& p, const QRectF& box, qreal radius, const QBrush& fill,
                   const std::optional<QColor>& border = std::nullopt);

// A widget whose ground is a rounded box in colours of the look, read each time it paints.
class RoundBox : public QWidget {
 public:
  using Ink = QColor (*)();
  RoundBox(Ink fill, qreal radius, QWidget* parent = nullptr, Ink border = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Ink fill_;
  qreal radius_;
  Ink border_;
};

// A rounded box flat in one tint, painted over whatever lies under it.
class TintBox : public QWidget {
 public:
  TintBox(QColor tint, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor tint_;
  qreal radius_;
};

// A line 1 px high across, in one colour.
class Hairline : public QWidget {
 public:
  Hairline(QColor colour, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
};

}  // namespace zv
