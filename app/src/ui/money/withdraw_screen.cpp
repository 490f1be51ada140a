/*
 * Lets the user move money from the wallet to their phone, with a fee quote that follows the typed
 * amount. Each edit runs _requote, which works the quote out from the limits when they hold the
 * fixed fee, or else asks the server after a short pause; both ways fill quote_, which _redraw
 * shows. _send checks the form, posts the request and closes the page unless the withdrawal
 * failed. The two input fields outlive each rebuild, so the typed text is kept.
 */
#include "ui/money/withdraw_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/follow.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/money/money_screens.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// Fees are worked in hundred-millionths of a shilling: exact for any percent or fixed part written
// with up to six decimals, and far from overflow for nine-digit amounts.
constexpr qint64 kFeeUnit = 100000000;
constexpr double kPercentMax = 100;
// Together with the unit above, this bound keeps the fixed part at 1e17 units or less, well inside
// 64 bits.
constexpr double kFixedMax = 1e9;
constexpr qint64 kGetsMax = 2147483648LL;

qint64 quoteWhole(const Json& quote, const char* key) { return moneyAt(quote, key); }

}  // namespace

// Adds the fixed and percent parts in whole units and rounds up to a full shilling. With 1001,
// fixed 100 and percent 2.5 the sum is 125.025 shillings, so the fee is 126. The fee never passes
// the amount: 50 with a fixed fee of 100 costs 50 and leaves 0.
qint64 withdrawFee(qint64 amount, double fixed, double percent) {
  if (amount <= 0) return 0;
  // This must come before the clamps, because a NaN passes through std::clamp unchanged. An
  // infinite value also counts as 0 here, not as the maximum.
  if (!std::isfinite(fixed)) fixed = 0;
  if (!std::isfinite(percent)) percent = 0;
  fixed = std::clamp(fixed, 0.0, kFixedMax);
  percent = std::clamp(percent, 0.0, kPercentMax);
  // percent / 100 of the amount in units: amount x (percent in millionths).
  const qint64 fixedUnits = std::llround(fixed * kFeeUnit);
  const qint64 percentMicro = std::llround(percent * 1000000.0);
  const qint64 fee = std::min(fixedUnits + amount * percentMicro, amount * kFeeUnit);
  return (fee + kFeeUnit - 1) / kFeeUnit;
}

// Gives a quote with the keys that withdrawRows and withdrawWarning read, so a quote made here and
// one from the server are shown by the same code. It needs a valid amount and a numeric
// "payout_fixed"; a missing percent counts as 0.
std::optional<Json> withdrawLocalQuote(const QString& typed, const Json& limits) {
  const std::optional<qint64> amount = parseAmount(typed);
  const Json* fixed = member(limits, "payout_fixed");
  if (!amount || !fixed || !fixed->is_number()) return std::nullopt;
  const std::optional<double> percent = number(limits, "payout_percent");
  const qint64 fee = withdrawFee(*amount, fixed->get<double>(), percent.value_or(0));
  return Json{{"amount", *amount}, {"fee", fee}, {"gets", *amount - fee}, {"min_gets", moneyAt(limits, "payout_min")}};
}

std::vector<WithdrawRow> withdrawRows(const Json& quote) {
  // Only the shown figure is held between 0 and the maximum; withdrawWarning compares the value as
  // it came.
  const qint64 gets = std::clamp<qint64>(quoteWhole(quote, "gets"), 0, kGetsMax);
  return {{zv::tr("From your wallet", "Kutoka wallet"), tsh(quoteWhole(quote, "amount")), false},
          {zv::tr("Tovirex fee", "Ada ya Tovirex"), tsh(quoteWhole(quote, "fee")), false},
          {zv::tr("You get", "Unapata"), tsh(gets), true}};
}

// An empty text means no warning. Reaching the minimum exactly is enough: with a minimum of 1000,
// a payout of 999 warns and 1000 does not.
QString withdrawWarning(const Json& quote) {
  const qint64 least = quoteWhole(quote, "min_gets");
  if (quoteWhole(quote, "gets") >= least) return {};
  return zv::tr("Tovirex sends at least " + tsh(least) + " to a phone.",
                "Tovirex inatuma angalau " + tsh(least) + " kwenye simu.");
}

// The fields are made without a parent, since _build places them in a form. The starting text is
// set before textChanged is connected, and the timer exists before the first _requote, which
// cancels it.
WithdrawScreen::WithdrawScreen(std::shared_ptr<ChatCore> core, Json limits, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      limits_(limits.is_object() ? std::move(limits) : Json::object()),
      amount_(new QLineEdit),
      password_(new QLineEdit) {
  setObjectName("zvWithdrawScreen");
  setAutoFillBackground(true);
  amount_->setObjectName("zvWithdrawAmount");
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  amount_->setText(QString::number(walletBalance(*core_)));
  password_->setObjectName("zvWithdrawPassword");
  password_->setEchoMode(QLineEdit::Password);
  QPointer<WithdrawScreen> self(this);
  quoteTimer_ = std::make_unique<Debounce>(kWithdrawQuoteDelay, this, [self] {
    if (!self || self->isFinished()) return;
    // The field is read when the pause is over, so the question is about the latest amount.
    if (const std::optional<qint64> amount = parseAmount(self->amount_->text())) launch(self->_askQuote(*amount));
  });
  connect(amount_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_requote();
  });
  money_.watch({amount_, password_});
  connect(this, &ZvPage::finished, this, [self] {
    if (self) self->quoteTimer_->cancel();
  });
  _build();
  _requote();
}

// A field that has a parent is deleted by it; one without a parent is still owned here and must be
// deleted by hand.
WithdrawScreen::~WithdrawScreen() {
  if (quoteTimer_) quoteTimer_->cancel();
  if (!amount_->parent()) delete amount_;
  if (!password_->parent()) delete password_;
}

// Takes both fields out of the form before the old layout is dropped, so they are not lost with
// it, then puts them into the new one. Signals of the amount field are blocked meanwhile, so a
// rebuild does not start a new quote.
void WithdrawScreen::rebuild() {
  const QString amount = amount_->text(), password = password_->text();
  const QSignalBlocker quiet(amount_);
  amount_->setParent(nullptr);
  password_->setParent(nullptr);
  dropLayout(this);
  amount_->setText(amount);
  password_->setText(password);
  _build();
}

void WithdrawScreen::_build() {
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<WithdrawScreen> self(this);
  column->addWidget(new PageBar(zv::tr("Withdraw", "Toa pesa"), this));

  QVBoxLayout* formColumn = nullptr;
  auto* form = makeForm(formColumn);
  const QString phone = valueText(core_->me(), "phone").value_or(QString());
  formColumn->addWidget(_hint(ZvIcon{0xf3cd},
                              zv::tr("To your own number, " + phone + ". Tovirex's payout fee comes out of the amount.",
                                     "Kwenda namba yako, " + phone + ". Ada ya Tovirex inakatwa kwenye kiasi."),
                              form));
  auto* amountLabel = formCaption(zv::tr("Amount from the wallet", "Kiasi kutoka wallet"), form);
  formColumn->addWidget(amountLabel);
  amount_->setParent(form);
  // Qt hides a widget when its parent changes, so the field has to be shown again after each
  // build.
  amount_->show();
  formColumn->addWidget(amount_);
  helper_ = formText(zvFont(12), Zv::muted(), form, "zvWithdrawHelper");
  formColumn->addWidget(helper_);
  quoteSlot_ = new QuoteSlot(form);
  formColumn->addWidget(quoteSlot_);
  warning_ = formText(zvFont(13), Zv::bad(), form, "zvWithdrawWarning");
  formColumn->addWidget(warning_);
  auto* passwordLabel = formCaption(zv::tr("Your password", "Nenosiri lako"), form);
  formColumn->addWidget(passwordLabel);
  password_->setParent(form);
  password_->show();
  formColumn->addWidget(password_);
  auto* passwordHelp = formText(zvFont(12), Zv::muted(), form);
  passwordHelp->setText(zv::tr("So nobody else holding your phone can take the money.",
                               "Ili mtu mwingine akishika simu yako asiweze kutoa pesa."));
  formColumn->addWidget(passwordHelp);
  money_.addEnd(formColumn, form, zv::tr("Withdraw", "Toa pesa"), QStringLiteral("zvWithdrawButton"), [self] {
    if (self) launch(self->_send());
  });
  formColumn->addStretch();
  column->addWidget(centredScroll(form, this), 1);
  _redraw();
}

void WithdrawScreen::_redraw() {
  // Before the first _build there is no button and none of the labels used below exist, so a call
  // that comes early does nothing.
  if (!money_.button()) return;
  const QString balance = tsh(walletBalance(*core_));
  helper_->setText(zv::tr("Your wallet has " + balance + ".", "Wallet yako ina " + balance + "."));
  std::vector<QuoteRow> rows;
  QString warning;
  if (quote_) {
    for (const WithdrawRow& row : withdrawRows(*quote_)) rows.push_back({row.label, row.value, row.emphasis});
    warning = withdrawWarning(*quote_);
  }
  quoteSlot_->showRows(rows);
  warning_->setText(warning);
  warning_->setVisible(!warning.isEmpty());
  money_.show(attempt_, zv::tr("Withdraw", "Toa pesa"));
}

// Any edit first cancels the waiting question. No valid amount clears the quote, a known fixed fee
// gives one at once, and otherwise the server is asked after the pause.
void WithdrawScreen::_requote() {
  quoteTimer_->cancel();
  const std::optional<qint64> amount = parseAmount(amount_->text());
  if (!amount) {
    quote_.reset();
    _redraw();
    return;
  }
  if (const Json* fixed = member(limits_, "payout_fixed"); fixed && fixed->is_number()) {
    quote_ = withdrawLocalQuote(amount_->text(), limits_);
    _redraw();
    return;
  }
  // A quote held for another amount no longer tells what this one gives.
  if (quote_ && cutWhole(*quote_, "amount") != amount) {
    quote_.reset();
    _redraw();
  }
  quoteTimer_->poke();
}

// A failure is shown as the form's error, while a quote is stored only if it still fits the field:
// an answer for 5000 is ignored once 6000 is typed.
QCoro::Task<> WithdrawScreen::_askQuote(qint64 amount) {
  QPointer<WithdrawScreen> self(this);
  ApiQuery kind{{QStringLiteral("kind"), QStringLiteral("withdraw")}};
  QuoteAnswer answer = co_await askQuote(core_, QStringLiteral("wallet_quote"), amount, std::move(kind));
  if (!self || self->isFinished()) co_return;
  if (!answer.quote) {
    self->money_.setError(answer.failure);
    self->_redraw();
    co_return;
  }
  // An answer for an amount no longer typed is dropped.
  if (parseAmount(self->amount_->text()) != amount) co_return;
  self->quote_ = std::move(answer.quote);
  self->_redraw();
}

// Checks amount, balance and password in that order, stopping at the first problem, and marks the
// field that caused it. A second call while a request is out, or after the page has finished,
// returns at once.
QCoro::Task<> WithdrawScreen::_send() {
  if (money_.busy() || isFinished()) co_return;
  QPointer<WithdrawScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const std::optional<qint64> amount = parseAmount(amount_->text());
  const qint64 balance = walletBalance(*core);
  QString error;
  FormSend::Cause cause = amount_;
  // Checking a lost answer sends what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const bool tooLarge = amountTooLarge(amount_->text());
    // Above the largest amount is above what the wallet holds, unless the wallet holds more than that.
    if ((tooLarge && balance <= kAmountMax) || (amount && *amount > balance)) {
      error = zv::tr("Your wallet has " + tsh(balance) + ".", "Wallet yako ina " + tsh(balance) + ".");
    } else if (!amount) {
      error = amountRefusedText(amount_->text(), zv::tr("Enter the amount to withdraw.", "Andika kiasi cha kutoa."));
    } else if (password_->text().isEmpty()) {
      error = zv::tr("Enter your password.", "Andika nenosiri lako.");
      cause = password_;
    }
  }
  money_.setError(error, cause);
  if (!error.isEmpty()) {
    _redraw();
    co_return;
  }
  Json request = Json::object();
  request["amount"] = amount.value_or(0);
  request["password"] = password_->text();
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(request));
  // The new balance is kept before the page is checked, so it reaches the profile even when the
  // user has left.
  if (sent.end == MoneyEnd::Done) keepBalance(*core, sent.reply);
  // The order matters: money_ may be used only after self is known to be alive.
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  // The money left the wallet: a reply without its record still tells that.
  const Json* found = member(sent.reply, "withdrawal");
  const Json withdrawal = found && found->is_object() ? *found : Json::object();
  const QString status = valueText(withdrawal, "status").value_or(QString());
  // The page stays open on this status so that the reason can be read. Trimming removes the
  // leading space when no reason was given.
  if (status == QLatin1String("failed")) {
    const QString reason = valueText(withdrawal, "reason").value_or(QString());
    self->money_.setError(
        (reason + QLatin1Char(' ') + zv::tr("The money is back in your wallet.", "Pesa imerudi kwenye wallet yako."))
            .trimmed());
    self->_redraw();
    co_return;
  }
  const QString to =
      valueText(withdrawal, "to").value_or(valueText(self->core_->me(), "phone").value_or(QString()));
  // Only "paid" is told as sent; any other status, also an empty one, is told as on its way. The
  // number falls back to the phone in the profile when the record has none.
  _say(self.data(), doneText(status == QLatin1String("paid") ? zv::tr("Sent to " + to, "Imetumwa kwa " + to)
                                                              : zv::tr("On its way to " + to, "Iko njiani kwenda " + to),
                              sent));
  self->_redraw();
  self->finish();
}

}  // namespace zv
