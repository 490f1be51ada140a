#pragma once
// Topping the wallet up from mobile money: the form (amount, paying number, the fee quote), then the
// outcome of the one payment prompt it starts, followed on the server until paid, failed or late.
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/amounts.h"
#include "money/attempt.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace zv {

class _Outcome;

// How long a top-up prompt is followed.
inline constexpr std::chrono::milliseconds kTopUpFollow{180000};

// The fee the payment service takes on a top-up, with the limits of the wallet record (or the defaults
// when they are not loaded): none when the typed amount gives none or is under the minimum.
qint64 topUpMinimum(const std::optional<Json>& limits);
std::optional<FeeQuote> topUpQuote(const QString& typed, const std::optional<Json>& limits);

class TopUpScreen : public ZvPage {
  Q_OBJECT
 public:
  // `need`: the amount the user is short of (0 when nothing particular is needed).
  TopUpScreen(std::shared_ptr<ChatCore> core, qint64 need, QWidget* parent = nullptr);
  ~TopUpScreen() override;

  QLineEdit* amountField() const { return amount_; }
  QLineEdit* fromField() const { return from_; }
  BrandButton* topUpButton() const { return money_.button(); }
  bool busy() const { return money_.busy(); }
  const QString& errorText() const { return money_.error(); }
  const std::optional<Json>& limits() const { return limits_; }
  const std::optional<Json>& record() const { return record_; }
  _Outcome* outcome() const { return outcome_; }
  QWidget* quoteBox() const { return quoteSlot_ ? quoteSlot_->box() : nullptr; }
  bool following() const { return following_; }
  void rebuild() override;

  QCoro::Task<> _load();
  QCoro::Task<> _start();

 private:
  class Follow;
  QCoro::Task<> _wait();
  void _build();
  void _redraw();
  void _showOutcome();
  QString _status() const;

  std::shared_ptr<ChatCore> core_;
  MoneyAttempt attempt_{QStringLiteral("wallet_topup")};
  std::optional<Json> limits_;
  std::optional<Json> record_;
  MoneySend money_{this, [this] { _redraw(); }};
  bool following_ = false;
  QLineEdit* amount_;
  QLineEdit* from_;
  QStackedWidget* stack_ = nullptr;
  QVBoxLayout* formColumn_ = nullptr;
  QuoteSlot* quoteSlot_ = nullptr;
  QLabel* helper_ = nullptr;
  _Outcome* outcome_ = nullptr;
};

}  // namespace zv
