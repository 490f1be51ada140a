/*
 * Chooses which page opens for each kind of link. Every make function tries the table from
 * linkScreens() first, then the one from linkScreenPages(), and builds a StandInScreen when
 * neither has a maker. Both tables start empty and are filled from outside through the references
 * given here, so a real page must be registered before its link is opened.
 */
#include "ui/kit/link_screens.h"

#include <QLabel>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/tokens.h"

namespace zv {

// Created on the first call, so it can be filled at any point of start-up, whatever the order of
// static initialisation.
LinkScreens& linkScreens() {
  static LinkScreens screens;
  return screens;
}

// A separate object from linkScreens(), so clearing a plugged-in maker there brings the registered
// page back.
LinkScreens& linkScreenPages() {
  static LinkScreens pages;
  return pages;
}

StandInScreen::StandInScreen(QString screen, QString title, QString detail, QWidget* parent)
    : ZvPage(parent), detail_(std::move(detail)) {
  setObjectName(QStringLiteral("zv") + screen);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch();
  auto* heading = new QLabel(title, this);
  // Plain text keeps QLabel from reading markup in a string; the detail below can be an id handed
  // in by the caller.
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  heading->setFont(Zv::titleFont(20));
  column->addWidget(heading);
  // Reads the member, because the parameter `detail` was moved from in the initialiser list.
  auto* what = new QLabel(detail_, this);
  what->setTextFormat(Qt::PlainText);
  what->setAlignment(Qt::AlignCenter);
  what->setWordWrap(true);
  what->setFont(zvFont(13));
  column->addWidget(what);
  auto* soon = new QLabel(zv::tr("This screen comes in a later version.", "Skrini hii inakuja katika toleo lijalo."), this);
  soon->setAlignment(Qt::AlignCenter);
  soon->setFont(zvFont(12));
  column->addWidget(soon);
  // The button is a child of this page and goes with it, so the captured `this` stays valid for
  // its clicks.
  auto* back = new ZvWindowButton(zv::tr("Back", "Rudi"), [this] { finish(); }, ZvWindowButton::Kind::Primary, {}, this);
  back->setObjectName("zvStandInBack");
  column->addWidget(back, 0, Qt::AlignHCenter);
  column->addStretch();
}

ZvPage* makeShopScreen(std::shared_ptr<ChatCore> core, const QString& shopId) {
  // `core` is moved only in the branch that returns, so the next test still has it when this maker
  // is empty.
  if (linkScreens().shop) return linkScreens().shop(std::move(core), shopId);
  if (linkScreenPages().shop) return linkScreenPages().shop(std::move(core), shopId);
  return new StandInScreen(QStringLiteral("ShopScreen"), zv::tr("Shop", "Duka"), shopId);
}

ZvPage* makeBusinessScreen(std::shared_ptr<ChatCore> core) {
  if (linkScreens().business) return linkScreens().business(std::move(core));
  if (linkScreenPages().business) return linkScreenPages().business(std::move(core));
  return new StandInScreen(QStringLiteral("BusinessScreen"), zv::tr("My business", "Biashara yangu"), QString());
}

ZvPage* makePayUserScreen(std::shared_ptr<ChatCore> core, const QString& userId, qint64 amount) {
  if (linkScreens().payUser) return linkScreens().payUser(std::move(core), userId, amount);
  if (linkScreenPages().payUser) return linkScreenPages().payUser(std::move(core), userId, amount);
  return new StandInScreen(QStringLiteral("PayUserScreen"), zv::tr("Pay", "Lipa"), userId);
}

ZvPage* makeApproveComputerScreen(std::shared_ptr<ChatCore> core, const QString& token) {
  if (linkScreens().approveComputer) return linkScreens().approveComputer(std::move(core), token);
  if (linkScreenPages().approveComputer) return linkScreenPages().approveComputer(std::move(core), token);
  return new StandInScreen(QStringLiteral("ApproveComputerScreen"), zv::tr("Sign in on a computer", "Ingia kwenye kompyuta"),
                           QString());
}

}  // namespace zv
