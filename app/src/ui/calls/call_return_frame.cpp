/*
 * Shows a green bar above the app's pages while a live call is minimised. minimizedCall() is the
 * input: when it changes, _follow() switches to the new session, whose own changes then run
 * _refresh() to update the bar's text and visibility. A click goes through _tap() to the
 * returnToCall() hook.
 */
#include "ui/calls/call_return_frame.h"

#include <QPainter>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"

namespace zv {

namespace {
const QColor kBarGreen(0x16, 0xA3, 0x4A);
// The bar's fixed height is the sum of the last three: 8 + 20 + 10 = 38.
constexpr int kSide = 16, kAbove = 8, kBelow = 10, kLine = 20;
constexpr ZvIcon kBarVideo{0xf03d};
constexpr ZvIcon kBarPhone{0xf095};
}  // namespace

CallReturnBar::CallReturnBar(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("zvCallReturnBar");
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QSize CallReturnBar::sizeHint() const { return {200, kAbove + kLine + kBelow}; }

void CallReturnBar::setContent(bool video, const QString& name, const QString& status) {
  QString line = status.isEmpty() ? name : name + QStringLiteral(" · ") + status;
  // The session may signal changes that alter nothing shown here; those cost no repaint.
  if (line == line_ && video == video_) return;
  line_ = std::move(line);
  video_ = video;
  setAccessibleName(line_);
  update();  // the height is fixed: nothing around the bar is laid out again
}

void CallReturnBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), isDown() ? kBarGreen.darker(110) : kBarGreen);
  const QRectF row(kSide, kAbove, width() - 2 * kSide, kLine);
  paintIcon(p, QRectF(row.left(), row.top(), 18, kLine), video_ ? kBarVideo : kBarPhone, 13, Qt::white);
  const QString hint = zv::tr("Tap to return", "Gusa kurudi");
  const QFont hintFont = zvFont(12, QFont::Medium);
  const int hintW = QFontMetrics(hintFont).horizontalAdvance(hint);
  p.setFont(hintFont);
  p.setPen(QColor(255, 255, 255, 220));
  p.drawText(QRectF(row.right() - hintW, row.top(), hintW, kLine), Qt::AlignVCenter | Qt::AlignRight, hint);
  const QFont lineFont = zvFont(14, QFont::Bold);
  const qreal left = row.left() + 26;
  // The name gets what the hint leaves over. With a width of 360 and a hint of 80, the row ends at
  // 344 and the text starts at 42, so room is 344 - 80 - 12 - 42 = 210.
  const qreal room = std::max<qreal>(0, row.right() - hintW - 12 - left);
  p.setFont(lineFont);
  p.setPen(Qt::white);
  p.drawText(QRectF(left, row.top(), room, kLine), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(lineFont).elidedText(line_, Qt::ElideRight, int(room)));
}

CallReturnFrame::CallReturnFrame(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child ? child : new QWidget), bar_(new CallReturnBar(this)) {
  setObjectName("zvCallReturnFrame");
  auto* layout = flushColumn(this);
  layout->addWidget(bar_);
  layout->addWidget(child_, 1);
  bar_->hide();
  connect(bar_, &QAbstractButton::clicked, this, &CallReturnFrame::_tap);
  connect(&minimizedCall(), &CallNotifier::changed, this, &CallReturnFrame::_follow);
  // The hint is translated while painting, so a repaint is all that a language change needs.
  connect(&appLanguage(), &TextNotifier::changed, bar_, qOverload<>(&QWidget::update));
  _follow();
}

void CallReturnFrame::_follow() {
  const CallPtr& call = minimizedCall().value();
  if (call != followed_) {
    // The old session must stop driving the bar before the new one is linked. With no new call,
    // link_ stays a dead connection, which may be disconnected again.
    disconnect(link_);
    followed_ = call;
    if (followed_) link_ = connect(followed_.get(), &CallSession::changed, this, &CallReturnFrame::_refresh);
  }
  _refresh();
}

void CallReturnFrame::_refresh() {
  const bool show = followed_ && !followed_->ended();
  if (show) {
    const ThreadPtr& thread = followed_->thread();
    bar_->setContent(followed_->isVideo(), thread ? thread->name() : QString(), followed_->status());
  }
  // isVisibleTo() ignores whether the frame itself is on screen yet, which isVisible() would not.
  if (bar_->isVisibleTo(this) != show) bar_->setVisible(show);
}

void CallReturnFrame::_tap() {
  // The copy keeps the session alive if the hook clears minimizedCall() and so resets followed_.
  const CallPtr call = followed_;
  if (!call || call->ended()) return;
  if (returnToCall()) returnToCall()(call);
}

std::function<void(CallPtr)>& returnToCall() {
  static std::function<void(CallPtr)> hook;
  return hook;
}

}  // namespace zv
