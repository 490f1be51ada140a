#pragma once
// The shared controls: avatar, buttons, chip and badge. Each paints itself from the colour tokens when
// it paints, so a change of theme needs only a repaint. Sizes are logical pixels.
#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QPainter;

class QScrollArea;
class QScrollBar;
class QLabel;
class QVariantAnimation;

namespace zv {

class ZeloApi;
using Action = std::function<void()>;

// The app's text font ("Inter") at a pixel size and weight.
QFont zvFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A plain-text label in one font and colour. The colour is set on the label itself as well, since the
// app's style sheet would otherwise colour every label alike.
QLabel* zvTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap = true);
// The same, named `name` (unnamed when null), for tests and style sheets to find.
QLabel* zvNamedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                     const char* name = nullptr, bool wrap = true);
// A frameless, see-through area that scrolls content up and down.
QScrollArea* zvScrollArea(QWidget* content, QWidget* parent = nullptr);
// A thin bar with a rounded handle and no track, in the look's outline colour, either way.
void zvThinBar(QScrollBar* bar);
// At most two user-perceived characters: the first of the first word and of the second, in upper case.
QString initialsOf(const QString& name);

struct AvatarInfo {
  QString id;                      // picks the gradient
  QString name;                    // gives the initials
  std::optional<QString> address;  // "../assets/..." for the app icon, else a path on the server
  std::shared_ptr<ZeloApi> api;    // fetches a server picture; none means no picture
  qreal size = 44;
  bool online = false;
  bool square = false;
  bool group = false;
};

// A circle (or rounded square) in the id's gradient with the initials or a person icon, under the
// picture when one loads; an online dot at the bottom right.
class ZvAvatar : public QWidget {
  Q_OBJECT
 public:
  enum class Source { None, AppIcon, Server };
  explicit ZvAvatar(AvatarInfo info, QWidget* parent = nullptr);
  void setInfo(AvatarInfo info);
  const AvatarInfo& info() const { return info_; }
  Source source() const;
  bool hasPicture() const { return !picture_.isNull(); }
  const QImage& picture() const { return picture_; }
  QSize sizeHint() const override;

 signals:
  // Loading the picture ended, with or without one.
  void pictureSettled();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void takePicture();
  AvatarInfo info_;
  QImage picture_;
  int side_ = 1;  // in device pixels
  quint64 generation_ = 0;
};

// Gives the avatar new details unless they are the ones it shows (a new picture load otherwise).
void keepAvatar(ZvAvatar* avatar, AvatarInfo info);

// Paints an avatar of info.size at topLeft: the gradient with initials or an icon, the picture over it
// when there is one, the online dot. Lists paint rows with it directly.
void paintAvatar(QPainter& p, QPointF topLeft, const AvatarInfo& info, const QImage& picture);

// The common ground of the buttons: the action, hover and press feedback, and an optional spinner.
class ZvPressable : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ZvPressable(Action action, QWidget* parent = nullptr);
  void setAction(Action action) { action_ = std::move(action); }
  bool busy() const { return busy_; }
  void setBusy(bool busy);

 protected:
  // Whether a tap reaches the action while busy.
  virtual bool tapsWhileBusy() const { return false; }
  // Whether a tap changes a value a form may send (a switch, a ticked row, a chip not chosen yet): a
  // window holding it then asks before it drops the change (ZvLayer::chosen).
  virtual bool choosesValue() const { return isCheckable(); }
  // White or black wash for hover and press, on top of the fill.
  QColor stateWash(bool onDark) const;
  // While the pointer is on it or it is pressed: the look's hover colour in `box`, corners of `radius`
  // (no pen, the hover brush left on the painter).
  void paintHover(QPainter& painter, const QRectF& box, qreal radius) const;
  // A tappable card: the whole button as a box with corners of 14 in `fill`, the wash, and the outline
  // (gold and thicker while the keyboard focus is on it).
  void paintCard(QPainter& painter, const QColor& fill) const;
  void paintSpinner(QPainter& painter, QPointF centre, qreal diameter, qreal stroke, const QColor& color) const;
  // Has the focus and got it from the keyboard: only then a focus ring shows.
  bool keyFocus() const { return hasFocus() && keyFocus_; }
  void focusInEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void run();
  void updateSpin();
  Action action_;
  bool busy_ = false;
  bool keyFocus_ = false;
  QVariantAnimation* spin_ = nullptr;
};

// The main button: 50 high, brand gradient with a warm shadow. While busy it shows a spinner and
// ignores taps.
class BrandButton : public ZvPressable {
  Q_OBJECT
 public:
  explicit BrandButton(QString label, Action action = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A button in a message card: an icon and a label in one colour, with a wash on hover and press.
// Compact is the smaller size, for rows of several buttons.
class ZvCardButton : public ZvPressable {
  Q_OBJECT
 public:
  ZvCardButton(ZvIcon icon, QString label, QColor colour, Action action, QWidget* parent, bool compact = false);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont labelFont() const;
  ZvIcon icon_;
  QColor colour_;
  bool compact_;
};

// A 40 x 40 tile with an icon; a circle when round.
class ZvIconButton : public ZvPressable {
  Q_OBJECT
 public:
  ZvIconButton(ZvIcon icon, QString tooltip, Action action, std::optional<QColor> color = std::nullopt,
               bool round = false, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  std::optional<QColor> color_;
  bool round_;
};

// The buttons of windows: 46 high with 8 of room above, stacked full width.
class ZvWindowButton : public ZvPressable {
  Q_OBJECT
 public:
  // Safe: filled in the success colour, for an all-clear.
  enum class Kind { Plain, Primary, Danger, Safe };
  ZvWindowButton(QString label, Action action, Kind kind = Kind::Plain, ZvIcon icon = {}, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Kind kind_;
  ZvIcon icon_;
};

// A window button's size for this label, and its label drawn: the icon and text centred in `box`,
// the text elided to the room left, in `ink`. For buttons drawn like them on pages of their own.
QSize windowButtonSize(const QString& text, ZvIcon icon);
void paintWindowButtonLabel(QPainter& p, const QRectF& box, const QString& text, ZvIcon icon, const QColor& ink);

// The value behind a spinner: from 0 to 1 once every `periodMs`, looping, owned by `owner`; not started.
QVariantAnimation* loopingTurn(QObject* owner, int periodMs);

// A widget drawn at a turn: turn() goes from 0 to 1 once every `periodMs` while it shows, and each step
// repaints what turned() repaints (the whole widget unless a subclass says less).
class ZvTurning : public QWidget {
 public:
  ZvTurning(int periodMs, QWidget* parent);

 protected:
  qreal turn() const;
  virtual void turned() { update(); }
  // The small spinners' arc: three quarters of a ring in `box`, a round-capped 1.6 pen in `colour`
  // (left on the painter).
  void paintThinArc(QPainter& p, const QRectF& box, const QColor& colour) const;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* spin_;
};

// A gold ring spinning on its own, for a page or a card that waits: side x side, the ring `diameter`
// wide drawn with `stroke`. It takes no clicks and no focus.
class ZvSpinner : public ZvPressable {
  Q_OBJECT
 public:
  ZvSpinner(int side, qreal diameter, qreal stroke, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal diameter_;
  qreal stroke_;
};

// A bare 38 x 38 icon button with a round hover wash.
class ToolButton : public ZvPressable {
  Q_OBJECT
 public:
  ToolButton(ZvIcon icon, QString tooltip, Action action, qreal iconSize = 18,
             std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  void setIcon(ZvIcon icon);
  QSize sizeHint() const override { return {38, 38}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  qreal iconSize_;
  std::optional<QColor> color_;
};

// A 48 circle in a gradient with a soft shadow. While busy a spinner replaces the icon and taps still
// reach the action: a caller whose work must not run twice guards against that itself.
class RoundAction : public ZvPressable {
  Q_OBJECT
 public:
  RoundAction(Gradient gradient, ZvIcon icon, QString tooltip, Action action, QColor color = Qt::white,
              bool busy = false, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  bool tapsWhileBusy() const override { return true; }
  void paintEvent(QPaintEvent*) override;

 private:
  Gradient gradient_;
  ZvIcon icon_;
  QColor color_;
};

// A pill with a label; the brand gradient when selected. The caller flips selected.
class FilterChipZv : public ZvPressable {
  Q_OBJECT
 public:
  FilterChipZv(QString label, bool selected, Action action, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool choosesValue() const override { return !selected_; }

 private:
  bool selected_;
};

// A pill with a count in full (no cap, no short form).
class CountBadge : public QWidget {
  Q_OBJECT
 public:
  explicit CountBadge(qint64 count, bool small = false, bool muted = false, QWidget* parent = nullptr);
  void setCount(qint64 count);
  qint64 count() const { return count_; }
  QString text() const { return QString::number(count_); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont digitsFont() const;
  qint64 count_;
  bool small_;
  bool muted_;
};

// A count badge's size, and the badge painted centred in box as CountBadge draws itself (lists paint
// rows with it directly).
QSize countBadgeSize(qint64 count, bool small = false);
void paintCountBadge(QPainter& p, const QRectF& box, qint64 count, bool small = false, bool muted = false);

}  // namespace zv
