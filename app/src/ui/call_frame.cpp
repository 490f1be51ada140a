#include "ui/call_frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "lang.h"
#include "ui/controls.h"

namespace zv {

std::function<void(CallPtr)>& returnToCall() {
  static std::function<void(CallPtr)> hook;
  return hook;
}

GroupCallRingScreen::GroupCallRingScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, Json call, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), call_(std::move(call)), title_(new QLabel(this)) {
  setObjectName("zvGroupCallRing");
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFont(Zv::titleFont(22));
  decline_ = new ZvWindowButton(QString(), [this] { finish(false); }, ZvWindowButton::Kind::Danger, {}, this);
  decline_->setObjectName("zvRingDecline");
  join_ = new ZvWindowButton(QString(), [this] { finish(true); }, ZvWindowButton::Kind::Primary, {}, this);
  join_->setObjectName("zvRingJoin");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(title_);
  layout->addSpacing(24);
  layout->addWidget(join_, 0, Qt::AlignHCenter);
  layout->addWidget(decline_, 0, Qt::AlignHCenter);
  layout->addStretch();
  rebuild();
}

void GroupCallRingScreen::rebuild() {
  title_->setText(thread_ ? thread_->name() : QString());
  join_->setText(zv::tr("Join", "Jiunge"));
  decline_->setText(zv::tr("Decline", "Kataa"));
}

QCoro::Task<> openGroupCall(QWidget*, std::shared_ptr<ChatCore>, ThreadPtr, std::optional<QString>, QString) {
  co_return;
}

}  // namespace zv
