/*
 * Shows a 1:1 call as a name, a status line and three buttons, and wraps the app's pages in a
 * frame without margins. Clicks go straight to the session; its changed signal runs rebuild(),
 * which alone decides what is visible, so the click handlers touch no widgets. A null call is
 * accepted and gives empty texts and no buttons.
 */
#include "ui/call_frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "lang.h"
#include "ui/controls.h"

namespace zv {

CallReturnFrame::CallReturnFrame(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName("zvCallReturnFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
}

// The hook is created empty on first use and returned by reference, so installing it is a plain
// assignment; test it before calling.
std::function<void(CallPtr)>& returnToCall() {
  static std::function<void(CallPtr)> hook;
  return hook;
}

CallScreen::CallScreen(CallPtr call, std::shared_ptr<ZeloApi> api, bool, QWidget* parent)
    : ZvPage(parent), call_(std::move(call)), api_(std::move(api)), name_(new QLabel(this)), status_(new QLabel(this)) {
  setObjectName("zvCallScreen");
  for (QLabel* label : {name_, status_}) {
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
  }
  name_->setFont(Zv::titleFont(22));
  status_->setObjectName("zvCallStatus");
  accept_ = new ZvWindowButton(QString(), [this] { if (call_) call_->accept(); }, ZvWindowButton::Kind::Primary, {}, this);
  accept_->setObjectName("zvCallAccept");
  decline_ = new ZvWindowButton(QString(), [this] { if (call_) call_->decline(); }, ZvWindowButton::Kind::Danger, {}, this);
  decline_->setObjectName("zvCallDecline");
  end_ = new ZvWindowButton(QString(), [this] { if (call_) call_->hangUp(); }, ZvWindowButton::Kind::Danger, {}, this);
  end_->setObjectName("zvCallEnd");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(name_);
  layout->addWidget(status_);
  layout->addSpacing(24);
  layout->addWidget(accept_, 0, Qt::AlignHCenter);
  layout->addWidget(decline_, 0, Qt::AlignHCenter);
  layout->addWidget(end_, 0, Qt::AlignHCenter);
  layout->addStretch();
  if (call_) connect(call_.get(), &CallSession::changed, this, &CallScreen::rebuild);
  // Fills the captions left empty above, so it must follow the creation of every widget.
  rebuild();
}

void CallScreen::rebuild() {
  // An ended call does not count as ringing, even if ringing() is still true; then all three
  // buttons are hidden.
  const bool ringing = call_ && call_->ringing() && !call_->ended();
  name_->setText(call_ && call_->thread() ? call_->thread()->name() : QString());
  status_->setText(call_ ? call_->status() : QString());
  accept_->setText(zv::tr("Accept", "Pokea"));
  decline_->setText(zv::tr("Decline", "Kataa"));
  end_->setText(zv::tr("End", "Kata"));
  accept_->setVisible(ringing);
  decline_->setVisible(ringing);
  end_->setVisible(call_ && !ringing && !call_->ended());
}

}  // namespace zv
