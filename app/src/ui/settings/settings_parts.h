#pragma once
// Small pieces shared by the account pages (profile, devices, problem report, call tune): the top bar,
// the centred scrolling column, labels, a switch and a text button.
#include <QLabel>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QPainter;
class QVBoxLayout;

namespace zv {

namespace settingsIcons {
inline constexpr ZvIcon mobile{0xf3cd};
inline constexpr ZvIcon laptop{0xf109};
inline constexpr ZvIcon music{0xf001};
inline constexpr ZvIcon folder{0xf07c, true};
inline constexpr ZvIcon play{0xf04b};
inline constexpr ZvIcon stop{0xf04d};
inline constexpr ZvIcon chevron{0xf054};
inline constexpr ZvIcon bug{0xf188};
}  // namespace settingsIcons

// A plain-text label in a font and colour, wrapping.
QLabel* settingsLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// Draws a button's text in 14.5 demibold, centred across the button together with the room of an icon
// of 18 before it; gives the icon's left edge.
qreal paintIconRoomText(QPainter& p, const QWidget& button, const QString& text, const QColor& ink);

// Asks the desktop for one picture file; nullopt when the user chose none.
QCoro::Task<std::optional<QString>> pickPhotoFile();

// Builds the frame of an account page into `host` (which has no layout yet): the top bar with the back
// button and the title, then a scrolling column at most 560 wide, centred. Gives the column's layout.
QVBoxLayout* settingsPageFrame(QWidget* host, const QString& title, Action back);

// An on/off switch, 44 x 24, in the gold accent when on.
class SettingsSwitch : public ZvPressable {
  Q_OBJECT
 public:
  explicit SettingsSwitch(bool on, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A flat button: an icon and a label in one colour, with a wash on hover.
class SettingsTextButton : public ZvPressable {
  Q_OBJECT
 public:
  SettingsTextButton(ZvIcon icon, QString label, QColor color, Action action, QWidget* parent = nullptr);
  void setIcon(ZvIcon icon) { icon_ = icon; update(); }
  void setColor(QColor color) { color_ = color; update(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  QColor color_;
};

}  // namespace zv
