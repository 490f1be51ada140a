/*
 * Adds money to the wallet from a mobile number: the form is checked, one request starts the
 * payment, and the server is then asked how it went. record_ decides what is seen: while it is
 * empty _redraw shows the form with its quote, and once _start has filled it, the outcome page for
 * the record's status. _start hands over to _wait, which runs the follow loop through Follow; an
 * answer holding a record replaces record_ and redraws. _load fetches the limits behind the
 * minimum and the fee, and built-in figures serve until they arrive.
 */
#include "ui/money/topup_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/follow.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/money/money_screens.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// These let the form quote a price before the limits are loaded, or when a figure is missing from
// them.
constexpr qint64 kTopUpMinDefault = 1000;
constexpr double kCollectPercent = 3;
constexpr double kCollectFixed = 49.98;

// A number of the limits, or the fallback when it is missing or not a number.
double limitNumber(const std::optional<Json>& limits, const char* key, double fallback) {
  if (!limits) return fallback;
  const Json* value = member(*limits, key);
  return value && value->is_number() ? value->get<double>() : fallback;
}

}  // namespace

// The helper text, the quote and the check in _start all take their minimum from here, so they
// cannot disagree.
qint64 topUpMinimum(const std::optional<Json>& limits) {
  if (!limits) return kTopUpMinDefault;
  return cutWhole(*limits, "topup_min").value_or(kTopUpMinDefault);
}

// Gives nothing for text that is not an amount or is below the minimum: with the default of 1000,
// 999 has no quote and 1000 has one. The two fee figures fall back separately, so one missing
// limit does not discard the other.
std::optional<FeeQuote> topUpQuote(const QString& typed, const std::optional<Json>& limits) {
  const std::optional<qint64> amount = parseAmount(typed);
  if (!amount || *amount < topUpMinimum(limits)) return std::nullopt;
  return feeQuote(*amount, limitNumber(limits, "collect_percent", kCollectPercent),
                  limitNumber(limits, "collect_fixed", kCollectFixed));
}

// The screen's answers to the follow loop.
class TopUpScreen::Follow : public PaymentFollow {
 public:
  // Keeps its own share of the core, so an answer can still be handled after the screen is gone.
  explicit Follow(TopUpScreen* screen) : screen_(screen), core_(screen->core_) {}
  bool open() const override { return screen_ && !screen_->isFinished(); }
  // Any status other than "collecting" ends the waiting, including "late" and a record without a
  // status.
  bool waiting() const override { return screen_ && screen_->_status() == QLatin1String("collecting"); }
  std::chrono::milliseconds limit() const override { return kTopUpFollow; }
  QCoro::Task<> ask() override {
    // Id, screen and core are copied to locals before the wait, so the code after it does not
    // depend on this object's members.
    const QString id = screen_ && screen_->record_ ? valueText(*screen_->record_, "id").value_or(QString()) : QString();
    QPointer<TopUpScreen> screen = screen_;
    const std::shared_ptr<ChatCore> core = core_;
    ApiQuery query;
    query.emplace_back(QStringLiteral("id"), id);
    const Json reply = co_await core->api().get(QStringLiteral("wallet_topup_status"), std::move(query));
    // The balance is taken in even when the screen has closed meanwhile.
    keepBalance(*core, reply);
    if (!screen || screen->isFinished()) co_return;
    // An answer without a record leaves the old one in place; its status is then still
    // "collecting" and the loop may ask again.
    if (const Json* record = member(reply, "topup"); record && record->is_object()) screen->record_ = *record;
    // Drawn after the balance was taken in, so a record that has just become "paid" is shown with
    // the new balance.
    screen->_redraw();
  }

 private:
  QPointer<TopUpScreen> screen_;
  std::shared_ptr<ChatCore> core_;
};

TopUpScreen::TopUpScreen(std::shared_ptr<ChatCore> core, qint64 need, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), amount_(new QLineEdit), from_(new QLineEdit) {
  setObjectName("zvTopUpScreen");
  setAutoFillBackground(true);
  amount_->setObjectName("zvTopUpAmount");
  // The hint just picks a keyboard on touch devices; other characters can still be typed, so the
  // text is parsed and checked later.
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  if (const std::optional<qint64> start = topUpPrefill(need)) amount_->setText(QString::number(*start));
  from_->setObjectName("zvTopUpFrom");
  from_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  from_->setText(valueText(core_->me(), "phone").value_or(QString()));
  QPointer<TopUpScreen> self(this);
  // Connected after the first texts are set, so filling them in does not redraw a page that is not
  // built yet. The payer's number does not affect the quote, so from_ is not connected here.
  connect(amount_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_redraw();
  });
  money_.watch({amount_, from_});
  _build();
  launch(_load());
}

TopUpScreen::~TopUpScreen() {
  // The fields live on when the form was never shown.
  if (!amount_->parent()) delete amount_;
  if (!from_->parent()) delete from_;
}

void TopUpScreen::rebuild() {
  const QString amount = amount_->text(), from = from_->text();
  // Both fields outlive the form. They are detached first because dropLayout removes the form that
  // holds them; _build then puts the same two objects into the new one.
  amount_->setParent(nullptr);
  from_->setParent(nullptr);
  dropLayout(this);
  amount_->setText(amount);
  from_->setText(from);
  _build();
}

void TopUpScreen::_build() {
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<TopUpScreen> self(this);
  column->addWidget(new PageBar(zv::tr("Top up wallet", "Weka pesa kwenye wallet"), this));

  // _redraw picks the pages by number, so the form must be added first, as 0, and the outcome
  // second, as 1.
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);

  auto* form = makeForm(formColumn_);
  formColumn_->addWidget(_hint(ZvIcon{0xf0e7},
                               zv::tr("A payment prompt comes to your phone once. After that you pay from the wallet "
                                      "with one tap.",
                                      "Ombi la malipo linakuja kwenye simu yako mara moja. Baada ya hapo unalipa kutoka "
                                      "wallet kwa kubonyeza mara moja."),
                               form));
  auto* amountLabel = formCaption(zv::tr("Amount to add", "Kiasi cha kuweka"), form);
  formColumn_->addWidget(amountLabel);
  amount_->setParent(form);
  amount_->setPlaceholderText(QStringLiteral("20,000"));
  // Changing a widget's parent hides it, so the field has to be shown again after each move into a
  // form.
  amount_->show();
  formColumn_->addWidget(amount_);
  helper_ = formText(zvFont(12), Zv::muted(), form, "zvTopUpHelper");
  formColumn_->addWidget(helper_);
  auto* fromLabel = formCaption(zv::tr("Pay from number", "Lipa kutoka namba"), form);
  formColumn_->addWidget(fromLabel);
  from_->setParent(form);
  from_->show();
  formColumn_->addWidget(from_);
  quoteSlot_ = new QuoteSlot(form);
  formColumn_->addWidget(quoteSlot_);
  money_.addEnd(formColumn_, form, QString(), QStringLiteral("zvTopUpButton"), [self] {
    if (self) launch(self->_start());
  });
  formColumn_->addStretch();
  stack_->addWidget(centredScroll(form, stack_));

  outcome_ = new _Outcome;
  stack_->addWidget(zvScrollArea(outcome_, stack_));
  // Comes last because it needs the button, the helper, the quote slot and the outcome. After a
  // rebuild it also brings back the outcome page when a record is held.
  _redraw();
}

QString TopUpScreen::_status() const {
  return record_ ? valueText(*record_, "status").value_or(QString()) : QString();
}

void TopUpScreen::_redraw() {
  if (!money_.button()) return;
  // No method here clears record_, so once a top-up has started this screen does not go back to
  // the form.
  if (record_) {
    stack_->setCurrentIndex(1);
    _showOutcome();
    return;
  }
  stack_->setCurrentIndex(0);
  const qint64 min = topUpMinimum(limits_);
  helper_->setText(zv::tr("At least " + tsh(min) + ".", "Angalau " + tsh(min) + "."));
  const std::optional<FeeQuote> quote = topUpQuote(amount_->text(), limits_);
  std::vector<QuoteRow> rows;
  if (quote) {
    // A quote exists only if this same text parsed, so the 0 is not reached.
    const qint64 amount = parseAmount(amount_->text()).value_or(0);
    rows = {{zv::tr("Into your wallet", "Kwenye wallet yako"), tsh(amount), false},
            {zv::tr("Tovirex fee", "Ada ya Tovirex"), tsh(quote->fee), false},
            {zv::tr("You pay", "Unalipa"), tsh(quote->total), true}};
  }
  quoteSlot_->showRows(rows);
  // The button names the total with the fee, not the typed amount, so it matches the "You pay"
  // row.
  money_.show(attempt_, quote ? zv::tr("Top up ", "Weka pesa ") + tsh(quote->total) : zv::tr("Top up", "Weka pesa"));
}

void TopUpScreen::_showOutcome() {
  const QString status = _status();
  QPointer<TopUpScreen> self(this);
  _Outcome::Look look;
  look.buttonAction = [self] {
    if (self) self->finish();
  };
  if (status == QLatin1String("paid")) {
    look.icon = icons::check;
    look.colour = Zv::ok();
    look.title = zv::tr("Added. Asante!", "Imeingia. Asante!");
    const QString balance = tsh(walletBalance(*core_));
    look.text = zv::tr("Your wallet has " + balance + ".", "Wallet yako ina " + balance + ".");
    look.buttonLabel = zv::tr("Done", "Sawa");
  } else if (status == QLatin1String("failed")) {
    look.icon = icons::xmark;
    look.colour = Zv::bad();
    look.title = zv::tr("Top up not completed", "Haikukamilika");
    const QString reason = valueText(*record_, "reason").value_or(QString());
    // Without a reason the text would begin with the joining space; trimmed() leaves just the
    // second sentence.
    look.text = (reason + QLatin1Char(' ') + zv::tr("Nothing was taken.", "Hakuna kilichokatwa.")).trimmed();
    look.buttonLabel = zv::tr("Close", "Funga");
  } else if (status == QLatin1String("late")) {
    look.icon = ZvIcon{0xf252, true};
    look.colour = Zv::gold();
    look.title = zv::tr("Still waiting", "Bado inasubiri");
    look.text = zv::tr("We have not heard back from your network yet. The money shows in your wallet as soon as it is "
                       "paid.",
                       "Bado hatujapata jibu la mtandao wako. Pesa itaonekana kwenye wallet ikishalipwa.");
    look.buttonLabel = zv::tr("OK", "Sawa");
  } else {
    // Takes "collecting" and also a missing or unfamiliar status. The sums come from the record,
    // so they are those of the payment under way and not of the form's text.
    look.icon = ZvIcon{0xf3cd};
    look.colour = Zv::gold();
    look.busy = true;
    look.title = zv::tr("Check your phone", "Angalia simu yako");
    const QString total = tsh(moneyAt(*record_, "total")), amount = tsh(moneyAt(*record_, "amount"));
    look.text = zv::tr("Enter your mobile money PIN to pay " + total + ". " + amount + " goes into your wallet.",
                       "Weka PIN ya pesa kwa simu kulipa " + total + ". " + amount + " inaingia kwenye wallet yako.");
    look.buttonLabel = zv::tr("Close, I will check later", "Funga, nitaangalia baadaye");
  }
  outcome_->present(look);
}

QCoro::Task<> TopUpScreen::_load() {
  QPointer<TopUpScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<Json> limits;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("wallet"));
    const Json* wallet = member(reply, "wallet");
    const Json* found = wallet ? member(*wallet, "limits") : nullptr;
    if (found && found->is_object()) limits = *found;
  } catch (const ApiException&) {
    // The defaults stay in force.
  }
  if (!limits || !self || self->isFinished()) co_return;
  self->limits_ = std::move(limits);
  // Redrawn so that text already typed gets the loaded minimum and fee.
  self->_redraw();
}

QCoro::Task<> TopUpScreen::_start() {
  // A held record blocks a second payment from this screen, as does a request still on its way.
  if (money_.busy() || record_) co_return;
  QPointer<TopUpScreen> self(this);
  Json request = Json::object();
  // A top-up whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const std::optional<qint64> amount = parseAmount(amount_->text());
    const qint64 min = topUpMinimum(limits_);
    // The checks run in order and stop at the first failure, which is shown against the field it
    // concerns. An empty amount that passes this one is caught by the minimum check below.
    if (const QString refused = amountRefusedText(amount_->text()); !refused.isEmpty()) {
      money_.setError(refused, amount_);
      _redraw();
      co_return;
    }
    if (!amount || *amount < min) {
      money_.setError(zv::tr("Top up at least " + tsh(min) + ".", "Weka angalau " + tsh(min) + "."), amount_);
      _redraw();
      co_return;
    }
    if (!isTzPhone(from_->text())) {
      money_.setError(zv::tr("Enter a Tanzanian number, for example 0755 123 456.",
                             "Andika namba ya Tanzania, mfano 0755 123 456."),
                      from_);
      _redraw();
      co_return;
    }
    request["amount"] = *amount;
    request["phone"] = from_->text();
  }
  const MoneyReply sent = co_await money_.post(attempt_, core_, std::move(request));
  // When end returns false no record is set, so the form stays and nothing is followed.
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  // The prompt went out. A record that cannot be followed is shown as still waiting: the money shows
  // in the wallet once it is paid.
  const Json* topUp = member(sent.reply, "topup");
  Json record = topUp && topUp->is_object() ? *topUp : Json::object();
  // The follow loop asks by id, so without one there is nothing to ask for; "late" also makes
  // Follow::waiting false.
  if (!valueText(record, "id")) record["status"] = "late";
  self->record_ = std::move(record);
  self->_redraw();
  // Started after record_ is set, because Follow reads the id and the status from it. It is
  // launched, not awaited, so _start can finish while the following goes on.
  launch(self->_wait());
}

QCoro::Task<> TopUpScreen::_wait() {
  // Keeps a single follow loop per screen; the flag is released below even when the page has
  // finished but still exists.
  if (following_) co_return;
  following_ = true;
  QPointer<TopUpScreen> self(this);
  const FollowEnd end = co_await followPayment(std::make_shared<Follow>(this));
  if (!self) co_return;
  self->following_ = false;
  // Only a record still "collecting" is marked. If the last answer said "paid" or "failed", that
  // result stays on the page although the time ran out.
  if (end == FollowEnd::Late && !self->isFinished() && self->_status() == QLatin1String("collecting")) {
    (*self->record_)["status"] = "late";
    self->_redraw();
  }
}

}  // namespace zv
