#pragma once
// Sending money to the other person of a direct chat: wallet to wallet at once and free, or from a
// mobile-money number to theirs with the fee on top, followed on the server until it settles.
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
class QStackedWidget;

namespace zv {

class BrandButton;
class Debounce;
class FilterChipZv;
class ShieldPayTick;
class _Outcome;

inline constexpr std::chrono::milliseconds kSendQuoteDelay{400};
// How long a transfer is followed while the payer's prompt is open, and while it is being sent on;
// both count from the start of the following.
inline constexpr std::chrono::milliseconds kSendCollectFollow{180000};
inline constexpr std::chrono::milliseconds kSendSendingFollow{300000};
inline constexpr qint64 kSendPhoneMinimum = 1000;

struct SendQuoteRow {
  QString label;
  QString value;
  bool emphasis = false;
};
// The rows of a phone transfer's quote: what they get, the fees (the raised total less the amount, so
// the rows add up) and what the payer pays.
std::vector<SendQuoteRow> sendQuoteRows(const Json& quote);
// The main button's label for the source ("wallet" or "phone"), the typed amount and the quote held.
QString sendButtonLabel(const QString& source, const QString& typed, const std::optional<Json>& quote);

// Registers the screen under its neighbour name, so the chat menu opens it.
void useSendMoney();

class SendMoneyScreen : public ZvPage {
  Q_OBJECT
 public:
  SendMoneyScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~SendMoneyScreen() override;

  const QString& source() const { return source_; }
  void setSource(const QString& source);
  QString first() const { return first_; }
  bool newChat() const { return newChat_; }
  void setTrusted(bool trusted);
  QLineEdit* amountField() const { return amount_; }
  QLineEdit* noteField() const { return note_; }
  QLineEdit* toField() const { return to_; }
  QLineEdit* fromField() const { return from_; }
  BrandButton* button() const { return money_.button(); }
  FilterChipZv* walletChip() const { return walletChip_; }
  ShieldPayTick* shieldTick() const { return tick_; }
  bool busy() const { return money_.busy(); }
  bool following() const { return following_; }
  const QString& errorText() const { return money_.error(); }
  const std::optional<Json>& quote() const { return quote_; }
  const std::optional<Json>& transfer() const { return transfer_; }
  _Outcome* outcome() const { return outcome_; }
  void rebuild() override;

  void _changed();
  QCoro::Task<> _send();

 private:
  class Follow;
  QCoro::Task<> _askQuote(qint64 amount);
  // The first failed check of the form for this amount, "" when it may be sent; `cause` is what it
  // is about.
  QString _check(const std::optional<qint64>& amount, FormSend::Cause& cause) const;
  QCoro::Task<> _wait();
  void _build();
  void _redraw();
  void _showOutcome();
  bool _closed() const { return closed_ || isFinished(); }

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QString first_;
  MoneyAttempt walletSend_{QStringLiteral("wallet_send")};
  MoneyAttempt phoneSend_{QStringLiteral("transfer_start")};
  QString source_;
  bool newChat_ = false;
  bool trusted_ = false;
  std::optional<Json> quote_;
  std::optional<Json> transfer_;
  std::unique_ptr<Debounce> quoteTimer_;
  MoneySend money_{this, [this] { _redraw(); }};
  bool closed_ = false;
  bool following_ = false;
  QLineEdit* amount_;
  QLineEdit* note_;
  QLineEdit* to_;
  QLineEdit* from_;
  QStackedWidget* stack_ = nullptr;
  FilterChipZv* walletChip_ = nullptr;
  QuoteSlot* quoteSlot_ = nullptr;
  ShieldPayTick* tick_ = nullptr;
  _Outcome* outcome_ = nullptr;
};

}  // namespace zv
