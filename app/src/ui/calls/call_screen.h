#pragma once
// The full-screen view of a 1:1 call: the videos, the contact, the status and the controls, or the two
// swipe-up buttons while an incoming call rings. It draws everything from its session and changes the
// session only through the session's own operations.
#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "calls/call_manager.h"
#include "ui/calls/video_view.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QLabel;

namespace zv {

class ZeloApi;
class ZvAvatar;

namespace call_ui {

// The in-call control: a 56-pixel circle with an icon and a label below.
class CallControl : public QAbstractButton {
  Q_OBJECT
 public:
  CallControl(std::function<void()> action, QWidget* parent = nullptr);
  void setLook(ZvIcon icon, const QString& label, bool highlighted, bool danger, bool dimmed);
  bool highlighted() const { return highlighted_; }
  bool dimmed() const { return dimmed_; }
  // Drawn smaller when the row must fit a narrow window.
  void setScale(qreal scale);
  QSize sizeHint() const override { return {kWidth, kHeight}; }
  static constexpr int kWidth = 76, kHeight = 84;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  qreal scale_ = 1;
  bool highlighted_ = false, danger_ = false, dimmed_ = false;
};

// A round translucent button with an icon (the top row).
class RoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  RoundButton(ZvIcon icon, std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
};

// A ringing button that acts on a tap, on an upward drag of 110 pixels or on a quick upward flick.
class SwipeButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr qreal kMaxDrag = 140;
  static constexpr qreal kActAt = 110;
  static constexpr qreal kFlick = 900;  // pixels a second, upward
  static constexpr int kCircle = 72;

  SwipeButton(ZvIcon icon, QColor fill, std::function<void()> action, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  // The upward drag, 0 to -140.
  qreal drag() const { return drag_; }
  // clamp(-drag / 110, 0, 1).
  qreal progress() const;
  // The centre of the circle where it rests.
  QPoint restCenter() const;
  // Drives the arrows and the glow; `others` is the other button's progress.
  void setPulse(qreal pulse, qreal others);
  void setGlow(bool on) { glow_ = on; }
  // The opacity of arrow n (2 top, 0 lowest) at a pulse value and the larger progress.
  static qreal arrowOpacity(int n, qreal pulse, qreal progress);
  QSize sizeHint() const override;

 signals:
  void dragged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void begin(QPointF at, quint64 time);
  void move(QPointF at, quint64 time);
  void end(QPointF at, quint64 time);
  void cancel();
  QRectF circleRect() const;

  ZvIcon icon_;
  QColor fill_;
  QString label_;
  std::function<void()> action_;
  qreal drag_ = 0;
  qreal pulse_ = 0, others_ = 0;
  bool glow_ = false;
  bool pressed_ = false, moved_ = false;
  QPointF pressAt_, last_;
  std::deque<std::pair<quint64, qreal>> samples_;  // (time ms, y)
};

// The small video tile: drags, snaps to a corner, swaps the videos on a tap.
class CallTile : public ZvVideoView {
  Q_OBJECT
 public:
  using ZvVideoView::ZvVideoView;
  std::function<void(QPointF)> onDrag;      // total drag so far
  std::function<void(QPointF)> onRelease;  // total drag at the release
  std::function<void()> onTap;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false, moved_ = false;
  QPointF pressAt_;
};

// The contact's avatar with two soft rings that pulse around it.
class PulseAvatar : public QWidget {
  Q_OBJECT
 public:
  PulseAvatar(QWidget* parent = nullptr);
  ZvAvatar* avatar() const { return avatar_; }
  void place();
  void setRings(bool on);
  bool rings() const { return rings_; }
  void setPulse(qreal pulse);
  QSize sizeHint() const override { return {200, 200}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  ZvAvatar* avatar_;
  bool rings_ = false;
  qreal pulse_ = 0;
};

// A dark pill with a light-red icon and a text.
class CallBadge : public QWidget {
  Q_OBJECT
 public:
  CallBadge(ZvIcon icon, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  QString text_;
};

}  // namespace call_ui

class CallScreen : public ZvPage {
  Q_OBJECT
 public:
  // `fromShell`: opened by the home shell (kept for the callers; the screen acts the same).
  CallScreen(CallPtr call, std::shared_ptr<ZeloApi> api, bool fromShell = true, QWidget* parent = nullptr);
  ~CallScreen() override;
  const CallPtr& call() const { return session_; }
  void rebuild() override;

  // What the screen shows, for tests.
  ZvVideoView* bigVideo() const { return big_; }
  call_ui::CallTile* smallTile() const { return small_; }
  bool swapped() const { return swapped_; }
  Qt::Alignment tileAlign() const { return tileAlign_; }
  bool narrow() const { return narrow_; }
  // The last "pip" value sent by any call screen of this run.
  static std::optional<bool>& pipOn();
  // The corner a tile at `align` snaps to after a drag by `offset`.
  static Qt::Alignment snapCorner(Qt::Alignment align, QPointF offset);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _sync();
  void _layout();
  void _pipSync();
  static void _setPip(bool on);
  void _pulseStep(qreal value);
  void _makeSmall();
  QRectF _tileRect(Qt::Alignment align) const;
  void _placeTile();

  CallPtr session_;
  std::shared_ptr<ZeloApi> api_;
  QVariantAnimation* pulse_;
  QVariantAnimation* snap_;
  bool swapped_ = false;
  Qt::Alignment tileAlign_ = Qt::AlignTop | Qt::AlignRight;
  QPointF tileDrag_;
  QPointF tileAt_;  // the tile's animated top-left
  bool narrow_ = false;
  bool hasBig_ = false, hasSmall_ = false, centerLow_ = false, ringingLook_ = false;

  ZvVideoView* big_;
  call_ui::CallTile* small_;
  call_ui::RoundButton* makeSmall_;
  call_ui::RoundButton* switchCamera_;
  QWidget* lockLine_;
  QLabel* lockText_;
  QWidget* center_;
  call_ui::PulseAvatar* avatar_;
  QLabel* name_;
  QLabel* status_;
  call_ui::CallBadge* muted_;
  call_ui::CallBadge* cameraOff_;
  QWidget* controls_;
  call_ui::CallControl* mute_;
  call_ui::CallControl* camera_;
  call_ui::CallControl* speaker_;
  call_ui::CallControl* end_;
  QWidget* ringing_;
  QLabel* hint_;
  call_ui::SwipeButton* decline_;
  call_ui::SwipeButton* accept_;
};

}  // namespace zv
