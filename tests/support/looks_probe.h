#pragma once
// Reads back what a widget shows: every text it draws with where it lies, the room it has there and
// its colour, and the pixels under it. The walks over cards and screens check with it that amounts
// are whole, nothing overlaps, widgets get the room they ask for, every text can be read and every
// mark of a radio button, check box or switch can be seen.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

class QImage;
class QWidget;

namespace zv::test {

struct DrawnText {
  QString text;
  QRectF box;            // the line's box (ascent to descent, its advance wide), in the root's coordinates
  QRectF room;           // what the painting widget and the painter's clip let show of it
  QColor colour;         // the pen, with the painter's opacity in its alpha
  QFont font;            // the font it is drawn in
  int pixelSize = 0;
  int weight = 0;
  bool icon = false;     // a glyph of the icon font
  QPointer<QWidget> by;  // the widget that drew it
};

// The texts the root and its visible children draw, in painting order.
std::vector<DrawnText> drawnTexts(QWidget* root);

// Luminance contrast of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// The contrast of a drawn text against the pixels just around its box in the image (the root's
// rendering): the median over those pixels, the text's colour laid over each.
double textContrast(const DrawnText& text, const QImage& image);
// Whether a text is large by the contrast rules (24 px, or 18.7 px bold): then 3:1 is enough.
bool largeText(const DrawnText& text);

// Everything wrong with how the root looks: texts cut or overlapping, amounts elided, texts elided
// while their widget could hold them, widgets with less room than they need or standing out of their
// parent, texts below 4.5:1 (3:1 when large), marks of radio buttons, check boxes and switches below
// 3:1 against what is around them. One line per problem, naming the text or widget.
// `known`: the app's own texts, which tell the whole of an elided text a widget paints itself.
QStringList looksProblems(QWidget* root, const QStringList& known = {});

// The whole text of an elided one ("Status Y…"): the painting widget's own text when it begins so,
// else the shortest known text that does; empty when none does.
QString wholeOf(const DrawnText& text, const QStringList& known);

}  // namespace zv::test
