#pragma once
// The form column of a page: captions over fields, notes under them, the one error line and the busy
// main button at the end, in a column of a readable width centred in a scroll area.
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zv {

// A form of at most maxWidth; gives its column in `column`.
QWidget* makeForm(QVBoxLayout*& column, int maxWidth = 560, QMargins margins = {16, 8, 16, 16}, int spacing = 10);
// The form centred across the width of a scroll area.
QScrollArea* centredScroll(QWidget* form, QWidget* parent);
// A plain wrapping text of a form. The colour is set on the palette, so the form may change it later.
QLabel* formText(const QFont& font, const QColor& ink, QWidget* parent, const QString& name = {});
// The caption over a field.
QLabel* formCaption(const QString& text, QWidget* parent);
// The form's one error line, empty until the form sets an error.
QLabel* formErrorLine(QWidget* parent, const QString& name = QStringLiteral("zvPageError"));

}  // namespace zv
