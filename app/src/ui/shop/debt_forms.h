#pragma once
// The two forms that change the debt ledger: writing a debt for the other person of a direct chat
// (`DebtNewScreen`) and paying one from the wallet or recording cash received (`DebtPayScreen`). Each
// sends its request as a money attempt (money/attempt.h), so the server acts once however often a lost
// answer is checked.
#include <QDate>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/attempt.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class ZvWindowButton;

// Picks one day between `first` and `last`, starting at `initial`; none when cancelled. Tests set one that
// answers at once; by default a calendar window opens over the form.
using DebtDayPicker = std::function<std::optional<QDate>(QDate first, QDate last, QDate initial)>;
void setDebtDayPicker(DebtDayPicker picker);

class DebtNewScreen : public ZvPage {
  Q_OBJECT
 public:
  DebtNewScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  void rebuild() override;

  QLineEdit* amountField() const { return amount_; }
  QLineEdit* noteField() const { return note_; }
  BrandButton* sendButton() const { return money_.button(); }
  ZvWindowButton* dayButton() const { return dayButton_; }
  const MoneyAttempt& attempt() const { return attempt_; }
  const std::optional<QDate>& due() const { return due_; }
  bool busy() const { return money_.busy(); }
  const QString& errorText() const { return money_.error(); }

  QCoro::Task<> _pickDay();
  QCoro::Task<> _send();

 private:
  void _build();
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  MoneyAttempt attempt_{QStringLiteral("shop_debt_new")};
  std::optional<QDate> due_;
  MoneySend money_{this, [this] { _redraw(); }};
  QLineEdit* amount_;
  QLineEdit* note_;
  ZvWindowButton* dayButton_ = nullptr;
};

class DebtPayScreen : public ZvPage {
  Q_OBJECT
 public:
  DebtPayScreen(std::shared_ptr<ChatCore> core, Json debt, bool cash, QWidget* parent = nullptr);
  void rebuild() override;

  QLineEdit* amountField() const { return amount_; }
  BrandButton* saveButton() const { return button_; }
  // "Top up wallet", shown when the last redraw found the balance short; null otherwise.
  QWidget* topUpButton() const { return topUp_; }
  const MoneyAttempt& attempt() const { return attempt_; }
  bool cash() const { return cash_; }
  bool busy() const { return money_.busy(); }
  const QString& errorText() const { return money_.error(); }

  QCoro::Task<> _save();
  QCoro::Task<> _topUp();

 private:
  void _build();

  std::shared_ptr<ChatCore> core_;
  Json debt_;
  bool cash_;
  MoneyAttempt attempt_;
  // The form is made again at each change.
  MoneySend money_{this, [this] { _build(); }};
  QLineEdit* amount_;
  QWidget* topUp_ = nullptr;
  BrandButton* button_ = nullptr;
  QWidget* body_ = nullptr;
};

// The payment form of a debt (cash: the seller records money received); true after a saved payment.
QCoro::Task<bool> openDebtPayScreen(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, bool cash);
// The form that writes a debt for the other person of a direct chat; true after it was sent.
QCoro::Task<bool> openDebtNewScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);

}  // namespace zv
