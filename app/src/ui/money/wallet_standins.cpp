/*
 * Builds a small top-up page with an amount field and the wallet's balance; nothing here starts a
 * payment. The constructor passes the wanted amount through topUpStartAmount to fill the field.
 */
#include "ui/money/wallet_standins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "lang.h"
#include "money/amounts.h"
#include "ui/controls.h"

namespace zv {

std::optional<qint64> topUpStartAmount(qint64 amount) {
  if (amount < 1) return std::nullopt;
  // Adding 99 before the whole division rounds up: 1250 gives 1349 / 100 = 13, so 1300, while 1000
  // stays 1000. An amount of 40 gives 100, which the next line lifts to 1000.
  const qint64 hundreds = (amount + 99) / 100 * 100;
  return std::max<qint64>(hundreds, 1000);
}

TopUpScreen::TopUpScreen(std::shared_ptr<ChatCore> core, qint64 amount, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvTopUpScreen");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 17, Zv::text(), this));
  auto* title = new QLabel(zv::tr("Top up wallet", "Weka pesa kwenye wallet"), this);
  title->setFont(Zv::titleFont(18));
  bar->addWidget(title, 1);
  column->addLayout(bar);
  auto* note = new QLabel(zv::tr("Topping up from mobile money comes with the wallet screens.",
                                 "Kuweka pesa kutoka pesa za simu kunakuja pamoja na kurasa za wallet."),
                          this);
  note->setWordWrap(true);
  column->addWidget(note);
  amount_ = new QLineEdit(this);
  amount_->setObjectName("zvTopUpAmount");
  amount_->setPlaceholderText(QStringLiteral("5,000"));
  // For an amount below 1 the field stays empty and shows its placeholder.
  if (const std::optional<qint64> start = topUpStartAmount(amount)) amount_->setText(QString::number(*start));
  column->addWidget(amount_);
  column->addWidget(new QLabel(zv::tr("Wallet balance: ", "Salio la wallet: ") + tsh(walletBalance(*core_)), this));
  column->addStretch();
}

}  // namespace zv
