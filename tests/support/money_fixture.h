#pragma once
// Money forms against the fake server: Amina with TSh 10,000, Baraka with a wallet and a shop where
// Amina owes an open debt, their direct chat and a group with Neema, and a window whose navigator the
// forms open in. The app's clock is a manual one.
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

#include "account/account_store.h"
#include "base/app_time.h"
#include "base/lang.h"
#include "chat_fixture.h"
#include "debt_actions.h"
#include "ledger.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/frame.h"

namespace zv::test {

class MoneyFixture : public ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    clearAccountStores();
    setAppTime(&time_);
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    server_.withWorld([&](dev::World& world) {
      dev::setWallet(world, amina().id.toStdString(), 10000);
      dev::openWallet(world, baraka().id.toStdString());
      dev::addShop(world, baraka().id.toStdString(), "Duka la Baraka", "baraka");
      dev::Debt& debt = dev::addDebt(world, baraka().id.toStdString(), amina().id.toStdString(), 5000, "Unga");
      debt.status = "open";
      debtId_ = QString::fromStdString(debt.id);
    });
    wait(amina().core->load());
    window_.resize(700, 900);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 900);
    nav_->open(new ZvPage);
    window_.show();
  }
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    QTest::qWait(20);
    delete nav_.data();
    setAppTime(nullptr);
    clearAccountStores();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A Michango of `organiser` in a chat of Amina's ("Harusi", paid to an M-Pesa number), as `fill`
  // changes it, fetched into her cache.
  QString addMichango(Person& organiser, const QString& chat, const std::function<void(dev::Michango&)>& fill = {}) {
    const QString id = server_.withWorld([&](dev::World& world) {
      dev::SideWorld& sides = dev::sidesOf(world);
      dev::Michango record;
      record.id = "mg" + std::to_string(++sides.lastMichangoId);
      record.conversationId = chat.toStdString();
      record.organiserId = organiser.id.toStdString();
      record.title = "Harusi";
      record.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0755 123 456"}, {"phone", true}};
      if (fill) fill(record);
      const std::string made = record.id;
      sides.michango[made] = std::move(record);
      return QString::fromStdString(made);
    });
    wait(amina().core->michangoGet(id));
    return id;
  }

  ManualTime time_;
  QWidget window_;
  QPointer<Navigator> nav_;
  QString direct_, group_, debtId_;
};

}  // namespace zv::test
