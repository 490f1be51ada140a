#pragma once
// Paying into a Michango or a money request, or pledging toward a Michango: the pay-to box and the
// contribution page with its ways (wallet, automatic transfer, payment prompt, "I have paid", pledge).
// A started prompt or transfer is followed on the server until it settles or its time runs out.
#include <QPointer>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/attempt.h"
#include "money/michango.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace zv {

class BrandButton;
class Debounce;
class FilterChipZv;
class ShieldPayTick;
class _Outcome;

// How long a payment prompt and an automatic transfer are followed.
inline constexpr std::chrono::milliseconds kPromptFollow{180000};
inline constexpr std::chrono::milliseconds kTransferFollow{300000};
// The pause in typing before an automatic payment's fee is asked.
inline constexpr std::chrono::milliseconds kContributeQuoteDelay{400};

// The pay-to box of a record's `pay` map: the method's icon, label, number and holder, and "Copy",
// which puts the number without blanks on the clipboard.
QWidget* _payTo(QWidget* context, const Json& pay, QWidget* parent = nullptr);

class ContributeScreen : public ZvPage {
  Q_OBJECT
 public:
  // The result view that replaces the form once a prompt or a transfer starts.
  struct Result {
    ZvIcon icon;
    QColor colour;
    QString title;
    QString text;
    bool waiting = false;
  };

  // The record must be in the core's Michango cache; it is read once, here.
  ContributeScreen(std::shared_ptr<ChatCore> core, QString id, std::optional<QString> mode = std::nullopt,
                   QWidget* parent = nullptr);
  ~ContributeScreen() override;

  const std::vector<ContributeTab>& tabs() const { return tabs_; }
  const QString& tab() const { return tab_; }
  void setTab(const QString& key);
  QString title() const;
  QLineEdit* amountField() const { return amount_; }
  QLineEdit* pledgeField() const { return pledge_; }
  QLineEdit* fromField() const { return from_; }
  QLineEdit* codeField() const { return code_; }
  BrandButton* button() const { return button_; }
  bool busy() const { return busy_; }
  const QString& errorText() const { return errors_.error(); }
  const std::optional<Json>& quote() const { return quote_; }
  const std::optional<Result>& result() const { return result_; }
  bool following() const { return following_; }
  bool shieldShown() const;
  ShieldPayTick* shieldTick() const { return tick_; }
  void setTicked(bool ticked);
  _Outcome* outcome() const { return outcome_; }
  // The attempt of a way that moves or records money ("wallet", "auto", "prompt", "direct"); null for others.
  const MoneyAttempt* attempt(const QString& tab) const;
  void rebuild() override;

  QCoro::Task<> _submit();
  QCoro::Task<> _removePledge();

 private:
  class PromptFollow;
  class TransferFollow;
  void _build();
  void _buildForm();
  void _redraw();
  void _requote();
  QCoro::Task<> _askQuote(qint64 amount);
  QCoro::Task<> _submitWays();
  MoneyAttempt* _attempt(const QString& tab);
  // The attempt whose end is not known, if any: it is checked before anything else is sent.
  MoneyAttempt* _unknownAttempt();
  // The content for the tab's way, or the first failed check of the form.
  std::variant<Json, QString> _content(const QString& tab);
  void _ended(MoneyAttempt* attempt, const MoneyReply& sent);
  QCoro::Task<> _followPrompt(QString contributionId, QString status, QString reason, qint64 amount);
  QCoro::Task<> _followTransfer(Json transfer);
  bool _closed() const { return closed_ || isFinished(); }
  void _stop(const QString& error);
  void _done(const QString& thanks);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  Json record_;
  bool request_ = false;
  bool organiser_ = false;
  QString org_;
  std::vector<ContributeTab> tabs_;
  QString tab_;
  ThreadPtr shieldChat_;
  bool ticked_ = false;
  std::optional<Json> quote_;
  std::unique_ptr<Debounce> quoteTimer_;
  bool busy_ = false;
  bool closed_ = false;
  bool following_ = false;
  MoneyAttempt walletPay_{QStringLiteral("wallet_pay")};
  MoneyAttempt transferPay_{QStringLiteral("transfer_start")};
  MoneyAttempt promptPay_{QStringLiteral("michango_pay")};
  MoneyAttempt claim_{QStringLiteral("michango_claim")};
  // The form's error; busy and the button are the screen's own.
  FormSend errors_{this, [this] { _redraw(); }};
  std::optional<Result> result_;

  QLineEdit* amount_;
  QLineEdit* pledge_;
  QLineEdit* from_;
  QLineEdit* code_;
  QStackedWidget* stack_ = nullptr;
  QVBoxLayout* formColumn_ = nullptr;
  QWidget* form_ = nullptr;
  QWidget* quoteSlot_ = nullptr;
  QLabel* quoteValue_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QLabel* notice_ = nullptr;
  ShieldPayTick* tick_ = nullptr;
  BrandButton* button_ = nullptr;
  _Outcome* outcome_ = nullptr;
  QLabel* barTitle_ = nullptr;
};

// Opens the contribution page for a Michango that is in the core's cache, pushed on the navigator of
// `context` (or over its window where there is none), and waits until it closes. `mode` "pledge"
// starts on the pledge tab.
QCoro::Task<> openContributeScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId,
                                   std::optional<QString> mode = std::nullopt);

// The Michango message of a chat, until its full card is built: a plain card with the record's title
// that opens the contribution page (fetching the record first when it is not cached).
void useMichangoPayCard();

}  // namespace zv
