#pragma once
// Colour tokens of both looks, the avatar gradients, the logo and the look of the whole interface.
#include <QColor>
#include <QLinearGradient>
#include <QString>

class QApplication;

namespace zv {

struct Gradient {
  QColor from, to;
  // Top-left to bottom-right over a rectangle.
  QLinearGradient over(const QRectF& rect) const;
};

// Every token reads the current theme each time; nothing is cached.
struct Zv {
  static QColor bg();
  static QColor panel();
  static QColor surface();
  static QColor surface2();
  static QColor border();
  static QColor borderStrong();
  static QColor text();
  static QColor screenText();
  static QColor muted();
  static QColor dim();
  static QColor gold();
  static QColor onBrand();
  static QColor ok();
  static QColor bad();
  static QColor active();
  static QColor hover();
  static QColor railTop();
  static QColor readTick();
  static QColor bubbleIn();
  static QColor menu();
  static QColor grid();
  // The mark of a control that is off: the ring of a radio button not chosen, the border of a check box
  // not ticked, the track of a switch that is off.
  static QColor markOff();

  static QColor violet();
  static const Gradient& brand();
  static const Gradient& avatar(int index);  // 0 violet, 1 pink, 2 cyan, 3 green, 4 orange, 5 gold
  // The avatar gradient index of an id: h = 7, h = h * 31 + each UTF-16 unit (mod 2^32), h mod 6.
  static int colorIndexOf(const QString& id);
  static const Gradient& colorOf(const QString& id) { return avatar(colorIndexOf(id)); }
  // The title text style's font: "PlusJakartaSans", weight 800 unless another is given.
  static QFont titleFont(int pixelSize, QFont::Weight weight = QFont::ExtraBold);
};

// The logo image for the current theme, relative to the assets folder.
QString zvLogo();

// Applies the look of the current theme to the application: palette, base font and style sheet.
void zvTheme(QApplication& app);

}  // namespace zv
