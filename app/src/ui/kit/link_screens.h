#pragma once
// The screens the app's own links open: a shop, the reader's own business, paying a user, approving a
// computer sign-in. Each opens its real page; tests may plug in any maker.
#include <QString>
#include <functional>
#include <memory>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

namespace zv {

struct LinkScreens {
  std::function<ZvPage*(std::shared_ptr<ChatCore>, QString shopId)> shop;
  std::function<ZvPage*(std::shared_ptr<ChatCore>)> business;
  std::function<ZvPage*(std::shared_ptr<ChatCore>, QString userId, qint64 amount)> payUser;
  std::function<ZvPage*(std::shared_ptr<ChatCore>, QString token)> approveComputer;
};

// Makers tests plug in; an empty one falls back to the real page.
LinkScreens& linkScreens();
// The real pages, which their families register at start; a page nobody registered opens a stand-in.
LinkScreens& linkScreenPages();

ZvPage* makeShopScreen(std::shared_ptr<ChatCore> core, const QString& shopId);
ZvPage* makeBusinessScreen(std::shared_ptr<ChatCore> core);
ZvPage* makePayUserScreen(std::shared_ptr<ChatCore> core, const QString& userId, qint64 amount);
ZvPage* makeApproveComputerScreen(std::shared_ptr<ChatCore> core, const QString& token);

// A page standing in for a screen of another part of the app: its name, what it was opened for, and
// a way back. `screen` is the screen's name ("ShopScreen"); the page's object name is "zv" + screen.
class StandInScreen : public ZvPage {
  Q_OBJECT
 public:
  StandInScreen(QString screen, QString title, QString detail, QWidget* parent = nullptr);
  const QString& detail() const { return detail_; }

 private:
  QString detail_;
};

}  // namespace zv
