#pragma once
// Taking wallet money out to the user's own mobile-money number: the amount (starting at the whole
// balance), the payout fee that comes out of it, the password, and one `wallet_withdraw`.
#include <QPointer>
#include <chrono>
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

class Debounce;

// The pause in typing before the server's payout fee is asked.
inline constexpr std::chrono::milliseconds kWithdrawQuoteDelay{350};

// The payout fee: fixed + percent of the amount in exact decimals, never more than the amount, raised
// to a whole shilling. 1.1 % of 50,000 is 550.
qint64 withdrawFee(qint64 amount, double fixed, double percent);
// The quote worked out on the device when the limits carry a numeric `payout_fixed` (0 counts): {amount,
// fee, gets, min_gets}; none when the amount does not parse or the server must be asked.
std::optional<Json> withdrawLocalQuote(const QString& typed, const Json& limits);

struct WithdrawRow {
  QString label;
  QString value;
  bool emphasis = false;
};
// The quote's rows, and the warning when less than the least payout would reach the phone (else "").
std::vector<WithdrawRow> withdrawRows(const Json& quote);
QString withdrawWarning(const Json& quote);

class WithdrawScreen : public ZvPage {
  Q_OBJECT
 public:
  WithdrawScreen(std::shared_ptr<ChatCore> core, Json limits, QWidget* parent = nullptr);
  ~WithdrawScreen() override;

  QLineEdit* amountField() const { return amount_; }
  QLineEdit* passwordField() const { return password_; }
  BrandButton* button() const { return money_.button(); }
  bool busy() const { return money_.busy(); }
  const QString& errorText() const { return money_.error(); }
  const std::optional<Json>& quote() const { return quote_; }
  QLabel* warningLabel() const { return warning_; }
  const MoneyAttempt& attempt() const { return attempt_; }
  void rebuild() override;

  void _requote();
  QCoro::Task<> _send();

 private:
  QCoro::Task<> _askQuote(qint64 amount);
  void _build();
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  Json limits_;
  std::optional<Json> quote_;
  std::unique_ptr<Debounce> quoteTimer_;
  MoneyAttempt attempt_{QStringLiteral("wallet_withdraw")};
  MoneySend money_{this, [this] { _redraw(); }};
  QLineEdit* amount_;
  QLineEdit* password_;
  QuoteSlot* quoteSlot_ = nullptr;
  QLabel* warning_ = nullptr;
  QLabel* helper_ = nullptr;
};

}  // namespace zv
