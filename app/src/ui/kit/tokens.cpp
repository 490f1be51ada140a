/*
 * Supplies the colours, gradients and fonts of the light and dark looks, and applies them to the
 * whole application. Themed colours are chosen by a shared helper that checks the look on each
 * call, so a QColor that a caller has stored does not follow a later switch. zvTheme copies such
 * values into the palette and the style sheet, so it has to run again after the look changes. The
 * gradients are constants shared by both looks and handed out by reference.
 */
#include "ui/kit/tokens.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "base/lang.h"
#include "ui/kit/assets.h"
#include "ui/kit/fonts.h"

namespace zv {
namespace {

// Both values are 0xAARRGGBB. fromRgba keeps the alpha byte; the plain QColor(QRgb) constructor
// would ignore it and turn a faint tint such as 0x0D14103C (alpha 13 of 255) opaque.
QColor pick(QRgb light, QRgb dark) { return QColor::fromRgba(isLight() ? light : dark); }

// The order matters: ids map to positions here and brand() takes the last entry, so moving one
// recolours existing ids. The length 6 is repeated in avatar() and colorIndexOf().
const Gradient kAvatars[6] = {
    {QColor::fromRgba(0xFF7C5CFF), QColor::fromRgba(0xFFA855F7)},
    {QColor::fromRgba(0xFFF472B6), QColor::fromRgba(0xFFE11D74)},
    {QColor::fromRgba(0xFF22D3EE), QColor::fromRgba(0xFF0284C7)},
    {QColor::fromRgba(0xFF34D399), QColor::fromRgba(0xFF059669)},
    {QColor::fromRgba(0xFFFB923C), QColor::fromRgba(0xFFEA580C)},
    {QColor::fromRgba(0xFFFFD34E), QColor::fromRgba(0xFFFF9F1C)},
};

// Alpha is written as a whole number from 0 to 255, which Qt style sheets accept: 0x14FFFFFF
// becomes rgba(255,255,255,20).
QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// The end points are in the painter's coordinates, not relative to the shape, so a gradient is
// made for each rectangle; its angle follows the rectangle's proportions.
QLinearGradient Gradient::over(const QRectF& rect) const {
  QLinearGradient g(rect.topLeft(), rect.bottomRight());
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  return g;
}

// Every colour that text is drawn in reads on the surfaces it is drawn on: at least 4.5:1 against
// the page, panel and bubble colours of its look.
QColor Zv::bg() { return pick(0xFFF6F5FB, 0xFF08070F); }
QColor Zv::panel() { return pick(0xFFFFFFFF, 0xFF0E0C1B); }
// See-through in both looks: white at about 75% in light and 4% in dark. The result depends on
// what is already painted beneath, so it cannot cover old pixels.
QColor Zv::surface() { return pick(0xBFFFFFFF, 0x09FFFFFF); }
QColor Zv::surface2() { return pick(0x0D14103C, 0x12FFFFFF); }
QColor Zv::border() { return pick(0x1414103C, 0x14FFFFFF); }
QColor Zv::borderStrong() { return pick(0x2914103C, 0x29FFFFFF); }
QColor Zv::text() { return pick(0xFF15122B, 0xFFF5F4FF); }
QColor Zv::screenText() { return pick(0xFF1B1834, 0xFFECEAFF); }
QColor Zv::muted() { return pick(0xFF5A5779, 0xFFA7A4C4); }
QColor Zv::dim() { return pick(0xFF64617F, 0xFF8C89AD); }
QColor Zv::gold() { return pick(0xFF9A5B00, 0xFFFFC93C); }
QColor Zv::onBrand() { return QColor::fromRgba(0xFF1A1300); }
QColor Zv::ok() { return pick(0xFF047857, 0xFF22C55E); }
QColor Zv::bad() { return pick(0xFFBE123C, 0xFFFB7185); }
QColor Zv::active() { return pick(0x1A7C5CFF, 0x297C5CFF); }
QColor Zv::hover() { return pick(0x0B14103C, 0x0DFFFFFF); }
QColor Zv::railTop() { return pick(0xFFF3F0FF, 0xFF17132C); }
QColor Zv::readTick() { return pick(0xFF0284C7, 0xFF38BDF8); }
QColor Zv::bubbleIn() { return pick(0xFFFFFFFF, 0xFF1D1B36); }
QColor Zv::menu() { return pick(0xFFFFFFFF, 0xFF16142A); }
QColor Zv::grid() { return pick(0x0D14103C, 0x09FFFFFF); }
// At least 3:1 against the page, panel, menu and bubble colours of its look, and a white knob on it.
QColor Zv::markOff() { return pick(0xFF77748F, 0xFF807D9E); }
// The style sheet in zvTheme spells out this same colour as #7C5CFF for ticked check boxes; change
// both together.
QColor Zv::violet() { return QColor::fromRgba(0xFF7C5CFF); }

const Gradient& Zv::brand() { return kAvatars[5]; }

// In C++ the remainder keeps the sign, hence the second step: -1 gives -1, then 5, then 5, while 8
// gives 2.
const Gradient& Zv::avatar(int index) { return kAvatars[((index % 6) + 6) % 6]; }

int Zv::colorIndexOf(const QString& id) {
  // Worked through for "A" (65): 7 * 31 + 65 = 282, and 282 mod 6 = 0. An empty id skips the loop
  // and gets 7 mod 6 = 1.
  quint32 h = 7;
  // Unsigned on purpose: long ids overflow, which wraps for quint32 but would be undefined for a
  // signed int.
  for (const QChar unit : id) h = h * 31u + unit.unicode();
  return static_cast<int>(h % 6u);
}

QFont Zv::titleFont(int pixelSize, QFont::Weight weight) {
  // The weight requested here must match the one set on the font below.
  needFace(QString::fromLatin1(kFontTitle), weight);
  QFont font(QString::fromLatin1(kFontTitle));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QString zvLogo() { return isLight() ? QStringLiteral("assets/img/logo-light.png") : QStringLiteral("assets/img/logo.png"); }

void zvTheme(QApplication& app) {
  const bool light = isLight();
  QPalette p;
  p.setColor(QPalette::Window, Zv::panel());
  p.setColor(QPalette::WindowText, Zv::text());
  p.setColor(QPalette::Base, Zv::panel());
  p.setColor(QPalette::AlternateBase, Zv::surface2());
  p.setColor(QPalette::Text, Zv::text());
  p.setColor(QPalette::PlaceholderText, Zv::dim());
  p.setColor(QPalette::Button, Zv::panel());
  p.setColor(QPalette::ButtonText, Zv::text());
  // The same colour as selection-background-color in the sheet, rgba(255,201,60,85); keep the two
  // in step.
  p.setColor(QPalette::Highlight, QColor::fromRgba(0x55FFC93C));
  p.setColor(QPalette::HighlightedText, Zv::text());
  p.setColor(QPalette::ToolTipBase, Zv::menu());
  p.setColor(QPalette::ToolTipText, Zv::text());
  p.setColor(QPalette::Link, Zv::gold());
  p.setColor(QPalette::BrightText, light ? QColor(0xB0, 0x00, 0x20) : QColor(0xCF, 0x66, 0x79));
  // The two-argument setColor calls above write every colour group, Disabled included, so these
  // three must come after them or be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, Zv::dim());
  p.setColor(QPalette::Disabled, QPalette::WindowText, Zv::dim());
  p.setColor(QPalette::Disabled, QPalette::ButtonText, Zv::dim());
  app.setPalette(p);

  needFace(QString::fromLatin1(kFontText), QFont::Normal);
  QFont base(QString::fromLatin1(kFontText));
  // Pixels rather than points, so the size does not vary with the screen's logical DPI.
  base.setPixelSize(14);
  app.setFont(base);

  // Text fields take their text and hint colours from the palette: a colour in the sheet would make
  // the hint that colour at half strength, too faint to read.
  const QString sheet = QStringLiteral(
                            "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; border: 1px solid %2; "
                            "border-radius: 14px; padding: 8px 12px; selection-background-color: "
                            "rgba(255,201,60,85); }"
                            "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %4; }"
                            "QMenu { background: %5; border: 1px solid %2; border-radius: 16px; padding: 6px; }"
                            "QMenu::item { padding: 8px 16px; border-radius: 10px; color: %3; }"
                            "QMenu::item:selected { background: %6; }"
                            "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; "
                            "border: 2px solid %7; background: transparent; }"
                            "QCheckBox::indicator:checked { background: #7C5CFF; border-color: #7C5CFF; "
                            "image: url(%8); }"
                            "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; "
                            "border: 2px solid %7; background: transparent; }"
                            "QRadioButton::indicator:checked { border-color: %4; background: qradialgradient("
                            "cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %4, stop: 0.42 %4, "
                            "stop: 0.54 transparent); }"
                            "QToolTip { background: %5; color: %3; border: 1px solid %2; }")
                            .arg(css(Zv::surface2()), css(Zv::border()), css(Zv::text()), css(Zv::gold()),
                                 css(Zv::menu()), css(Zv::hover()), css(Zv::markOff()),
                                 assetFile(QStringLiteral("img/tick.svg")));
  // A new sheet polishes every widget again, which puts back the palettes widgets had when first
  // polished: only a changed sheet is set.
  if (app.styleSheet() != sheet) app.setStyleSheet(sheet);
}

}  // namespace zv
