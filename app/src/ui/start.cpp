#include "ui/start.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/assets.h"

namespace zv {

StartScreen::StartScreen(std::function<void()> begin, QWidget* parent) : ZvPage(parent), begin_(std::move(begin)) {
  setObjectName("zvStartScreen");
  logo_ = new QLabel(this);
  logo_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logo_, 0, Qt::AlignCenter);
  // Also when the page is never painted (a hidden window).
  QTimer::singleShot(0, this, &StartScreen::runBegin);
}

void StartScreen::showEvent(QShowEvent* event) {
  // The logo is read when the page first shows: a start whose window waits for its first screen (the
  // usual one) never needs it.
  if (!logoRead_) {
    logoRead_ = true;
    const QPixmap pixmap = QPixmap::fromImage(assetImage("assets/img/logo-icon.png"));
    if (!pixmap.isNull()) {
      const qreal ratio = devicePixelRatioF();
      QPixmap scaled = pixmap.scaledToWidth(qRound(96 * ratio), Qt::SmoothTransformation);
      scaled.setDevicePixelRatio(ratio);
      logo_->setPixmap(scaled);
    }
  }
  ZvPage::showEvent(event);
  runBegin();
}

void StartScreen::runBegin() {
  if (auto begin = std::exchange(begin_, nullptr)) begin();
}

UpdateScreen::UpdateScreen(QWidget* parent) : ZvPage(parent), text_(new QLabel(this)) {
  setObjectName("zvUpdateScreen");
  text_->setTextFormat(Qt::PlainText);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  QFont font = text_->font();
  font.setPointSize(18);
  text_->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_, 0, Qt::AlignCenter);
  rebuild();
}

void UpdateScreen::rebuild() {
  text_->setText(zv::tr("Please update Zelvoran to keep using it.", "Tafadhali sasisha Zelvoran ili uendelee kuitumia."));
}

}  // namespace zv
