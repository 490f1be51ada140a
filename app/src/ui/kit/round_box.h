#pragma once
// Rounded boxes painted behind what a widget holds: a fill, and a 1 px border when one is given.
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

}  // namespace zv
