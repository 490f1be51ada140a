#pragma once
// Small pieces the shop pages share: the big loading spinner, an icon on a label and the bordered
// figure box.
#include <QColor>

#include "ui/kit/icons.h"

class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

namespace zv {

// The big spinner of a page or list that loads, centred with 40 above and below.
QWidget* shopSpinner(QWidget* parent);
// A font icon on a label of its own, centred in it.
QLabel* shopIcon(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent);
// A box with a 1 px border and corners of 12, named `name`, its small muted label on top; `padX` at the
// sides, 10 above and below. Gives its column, for the value under the label.
QVBoxLayout* figureBox(const QString& label, const char* name, int padX, QWidget* parent, QWidget*& box);

}  // namespace zv
