/*
 * Sends money to the other person of a chat, from the user's wallet or by a mobile money prompt on
 * the user's phone. On the phone way a typed amount goes through _changed to a delayed quote
 * request, whose answer fills the fee rows and the button's total. _send checks the form and
 * posts; a wallet payment then closes the page, while a phone payment stores its record in
 * transfer_. From then on transfer_ decides that _redraw shows the outcome instead of the form,
 * and the follow loop keeps that record up to date. The coroutines hold the page by QPointer and
 * test it after every wait, because the page can go away meanwhile.
 */
#include "ui/money/send_money_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/follow.h"
#include "account/scam_shield.h"
#include "ui/account/shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/money/money_docs_screens.h"
#include "ui/money/money_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kSendPlane{0xf1d8};
constexpr ZvIcon kSendPhone{0xf3cd};
constexpr ZvIcon kSendBolt{0xf0e7};
constexpr ZvIcon kSendReceipt{0xf543};
constexpr int kSendNoteMax = 120;

// A missing, infinite or NaN number counts as 0, so neither of the last two reaches the integer
// cast in payTotal.
double quoteNumber(const Json& quote, const char* key) {
  const std::optional<double> value = number(quote, key);
  return value && std::isfinite(*value) ? *value : 0;
}

// What the payer pays, raised to a whole shilling.
qint64 payTotal(const Json& quote) { return static_cast<qint64>(std::ceil(quoteNumber(quote, "total"))); }

// Gives "" when there is no transfer or no status. That matches no known status, so Follow stops
// asking and _showOutcome falls through to its last case.
QString transferStatus(const std::optional<Json>& transfer) {
  return transfer ? valueText(*transfer, "status").value_or(QString()) : QString();
}

}  // namespace

// The fee is taken from the rounded total, not read from the quote, so that the rows add up. With
// an amount of 20,000 and a total of 20,350.4, the payer sees 20,351 to pay and 351 in fees.
std::vector<SendQuoteRow> sendQuoteRows(const Json& quote) {
  const double amount = quoteNumber(quote, "amount");
  const qint64 total = payTotal(quote);
  return {{zv::tr("They get", "Anapata"), tsh(amount), false},
          {zv::tr("Fees", "Ada"), tsh(static_cast<double>(total) - amount), false},
          {zv::tr("You pay", "Unalipa"), tsh(total), true}};
}

QString sendButtonLabel(const QString& source, const QString& typed, const std::optional<Json>& quote) {
  if (source == QLatin1String("wallet")) {
    // Nothing is added on the wallet way, so the typed amount is what leaves the wallet and no
    // quote is needed. Text that does not parse leaves the plain label.
    const std::optional<qint64> amount = parseAmount(typed);
    return amount ? zv::tr("Send", "Tuma") + QLatin1Char(' ') + tsh(*amount) : zv::tr("Send", "Tuma");
  }
  // The phone way names the quoted total, fees included, and never the typed amount alone; until a
  // quote is there the label carries no sum.
  return quote ? zv::tr("Pay", "Lipa") + QLatin1Char(' ') + tsh(payTotal(*quote)) : zv::tr("Pay", "Lipa");
}

// The screen's answers to the follow loop: a transfer is followed while its prompt is open (up to the
// collecting time) or while it is sent on (up to the sending time).
class SendMoneyScreen::Follow : public PaymentFollow {
 public:
  explicit Follow(SendMoneyScreen* screen) : screen_(screen), core_(screen->core_) {}
  bool open() const override { return screen_ && !screen_->_closed(); }
  bool waiting() const override {
    // A record without an id cannot be asked about.
    if (!screen_ || !screen_->transfer_ || !valueText(*screen_->transfer_, "id")) return false;
    // Only these two statuses keep the loop going. Delivered, failed or a status not known here
    // ends it.
    const QString status = transferStatus(screen_->transfer_);
    return status == QLatin1String("collecting") || status == QLatin1String("sending");
  }
  // Reads the status at the time of the call, so a transfer that has moved from collecting to
  // sending is measured against the sending time.
  std::chrono::milliseconds limit() const override {
    const QString status = screen_ ? transferStatus(screen_->transfer_) : QString();
    return status == QLatin1String("sending") ? kSendSendingFollow : kSendCollectFollow;
  }
  QCoro::Task<> ask() override {
    // Everything needed later is copied into locals first, so the code after the wait does not
    // touch this object's own fields.
    const QString id = screen_ && screen_->transfer_ ? valueText(*screen_->transfer_, "id").value_or(QString()) : QString();
    QPointer<SendMoneyScreen> screen = screen_;
    const std::shared_ptr<ChatCore> core = core_;
    ApiQuery query;
    query.emplace_back(QStringLiteral("id"), id);
    const Json reply = co_await core->api().get(QStringLiteral("transfer_status"), std::move(query));
    if (!screen || screen->_closed()) co_return;
    // A reply without a transfer object leaves the last known record in place, so the page keeps
    // showing the last known stage.
    if (const Json* record = member(reply, "transfer"); record && record->is_object()) screen->transfer_ = *record;
    screen->_redraw();
  }

 private:
  // The follow loop shares ownership of this object and can outlast the page, so the page is held
  // weakly while the core is kept alive.
  QPointer<SendMoneyScreen> screen_;
  std::shared_ptr<ChatCore> core_;
};

// The four fields are made once, without a parent, and moved into whichever form is built. Their
// signal connections and the pointers given out for them therefore stay valid across rebuilds.
SendMoneyScreen::SendMoneyScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      amount_(new QLineEdit),
      note_(new QLineEdit),
      to_(new QLineEdit),
      from_(new QLineEdit) {
  setObjectName("zvSendMoneyScreen");
  setAutoFillBackground(true);
  // The first word of the chat's name, used in the texts: "Asha Juma" gives "Asha". It is empty
  // when there is no thread.
  first_ = thread_ ? thread_->name().split(QLatin1Char(' ')).value(0) : QString();
  source_ = walletOn(*core_) ? QStringLiteral("wallet") : QStringLiteral("phone");
  newChat_ = thread_ && shieldNew(*core_, *thread_);
  amount_->setObjectName("zvSendAmount");
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  amount_->setPlaceholderText(QStringLiteral("20,000"));
  note_->setObjectName("zvSendNote");
  limitField(note_, kSendNoteMax);
  to_->setObjectName("zvSendTo");
  to_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  if (thread_)
    if (const Json* other = thread_->other()) to_->setText(valueText(*other, "phone").value_or(QString()));
  from_->setObjectName("zvSendFrom");
  from_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  from_->setText(valueText(core_->me(), "phone").value_or(QString()));
  QPointer<SendMoneyScreen> self(this);
  // The amount is read when the delay ends, not when typing started it, so the latest text is
  // quoted. The source is tested again because the user may have switched to the wallet in
  // between.
  quoteTimer_ = std::make_unique<Debounce>(kSendQuoteDelay, this, [self] {
    if (!self || self->_closed() || self->source_ != QLatin1String("phone")) return;
    if (const std::optional<qint64> amount = parseAmount(self->amount_->text())) launch(self->_askQuote(*amount));
  });
  connect(amount_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_changed();
  });
  money_.watch({to_, from_});
  // closed_ makes waiting coroutines stop when they resume, and cancelling the timer keeps a quote
  // from being requested for a page that has finished.
  connect(this, &ZvPage::finished, this, [self] {
    if (!self) return;
    self->closed_ = true;
    self->quoteTimer_->cancel();
  });
  _build();
  if (source_ == QLatin1String("phone")) _changed();
}

SendMoneyScreen::~SendMoneyScreen() {
  closed_ = true;
  if (quoteTimer_) quoteTimer_->cancel();
  // A field placed in a form is deleted with its parent. On the wallet way to_ and from_ are in no
  // form, so they have no other owner and must be deleted here.
  for (QLineEdit* field : {amount_, note_, to_, from_})
    if (!field->parent()) delete field;
}

// Choosing the current source again, or the wallet while it is off, changes nothing.
void SendMoneyScreen::setSource(const QString& source) {
  if (source_ == source || (source == QLatin1String("wallet") && !walletOn(*core_))) return;
  source_ = source;
  rebuild();
  // rebuild blocks the amount field's signals, so an amount typed earlier would get no quote on
  // the phone way without this call.
  if (source_ == QLatin1String("phone")) _changed();
}

void SendMoneyScreen::setTrusted(bool trusted) {
  trusted_ = trusted;
  // The address of trusted_ serves as the key here; _check hands out the same address as the cause
  // when the tick is missing.
  money_.changed(&trusted_);
  _redraw();
}

void SendMoneyScreen::rebuild() {
  // The fields are taken out of the old form before its layout is dropped, otherwise they would go
  // with it and the pointers would dangle.
  QLineEdit* fields[] = {amount_, note_, to_, from_};
  QString texts[4];
  for (int i = 0; i < 4; ++i) {
    texts[i] = fields[i]->text();
    fields[i]->hide();
    fields[i]->setParent(nullptr);
  }
  dropLayout(this);
  // Stays in force until the end of the method, so putting the text back does not run _changed
  // while the new form is half built.
  const QSignalBlocker quiet(amount_);
  for (int i = 0; i < 4; ++i) fields[i]->setText(texts[i]);
  _build();
}

void SendMoneyScreen::_build() {
  setPalette(QPalette());
  // These two are created only under some conditions below, so the pointers from the previous
  // build are cleared first.
  walletChip_ = nullptr;
  tick_ = nullptr;
  auto* column = flushColumn(this);
  QPointer<SendMoneyScreen> self(this);
  column->addWidget(new PageBar(zv::tr("Send money to " + first_, "Tuma pesa kwa " + first_), this));

  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);

  QVBoxLayout* formColumn = nullptr;
  auto* form = makeForm(formColumn);
  const bool phone = source_ == QLatin1String("phone");
  if (walletOn(*core_)) {
    auto* chips = new QHBoxLayout;
    walletChip_ = new FilterChipZv(QStringLiteral("Wallet"), !phone, [self] {
      if (self) self->setSource(QStringLiteral("wallet"));
    }, form);
    walletChip_->setObjectName("zvSendWalletChip");
    auto* phoneChip = new FilterChipZv(zv::tr("Mobile money", "Pesa za simu"), phone, [self] {
      if (self) self->setSource(QStringLiteral("phone"));
    }, form);
    phoneChip->setObjectName("zvSendPhoneChip");
    // Tabs: they switch what the form shows, which is no draft.
    noDraft(walletChip_);
    noDraft(phoneChip);
    chips->addWidget(walletChip_);
    chips->addWidget(phoneChip);
    chips->addStretch();
    formColumn->addLayout(chips);
  }
  const auto field = [&](const QString& label, QLineEdit* edit, const QString& help) {
    formColumn->addWidget(formText(zvFont(13, QFont::DemiBold), Zv::text(), form));
    // The label just added is the last item of the column, hence count() - 1.
    static_cast<QLabel*>(formColumn->itemAt(formColumn->count() - 1)->widget())->setText(label);
    edit->setParent(form);
    // Qt hides a widget when its parent changes, so the field must be shown again.
    edit->show();
    formColumn->addWidget(edit);
    if (!help.isEmpty()) {
      QLabel* helper = formText(zvFont(12), Zv::muted(), form);
      helper->setText(help);
      formColumn->addWidget(helper);
    }
  };
  if (!phone) {
    formColumn->addWidget(_hint(icons::wallet,
                                zv::tr("Straight into their Zelvoran wallet. Free, at once, no prompt.",
                                       "Moja kwa moja kwenye wallet yake ya Zelvoran. Bure, papo hapo, bila PIN."),
                                form));
    auto* balanceRow = new QHBoxLayout;
    QLabel* balanceLabel = formText(zvFont(13), Zv::muted(), form);
    balanceLabel->setText(zv::tr("Wallet balance", "Salio la wallet"));
    balanceRow->addWidget(balanceLabel, 1);
    QLabel* balance = formText(zvFont(13, QFont::Bold), Zv::text(), form, "zvSendBalance");
    balance->setText(tsh(walletBalance(*core_)));
    balanceRow->addWidget(balance);
    formColumn->addLayout(balanceRow);
  } else {
    formColumn->addWidget(_hint(kSendBolt,
                                zv::tr("Enter your PIN once. The money goes straight to their M-Pesa, Mixx by Yas, "
                                       "Airtel Money or HaloPesa. You pay Tovirex's fees on top.",
                                       "Weka PIN mara moja. Pesa inakwenda moja kwa moja kwenye M-Pesa, Mixx by Yas, "
                                       "Airtel Money au HaloPesa yake. Unalipa ada za Tovirex juu."),
                                form));
    field(zv::tr("Their mobile money number", "Namba yake ya pesa kwa simu"), to_,
          zv::tr("Change it if they use another number for mobile money.",
                 "Ibadilishe kama anatumia namba nyingine kwa pesa."));
  }
  field(zv::tr("Amount they get", "Kiasi atakachopokea"), amount_, QString());
  note_->setPlaceholderText(zv::tr("e.g. Nauli ya kesho", "mfano Nauli ya kesho"));
  field(zv::tr("What it is for (optional)", "Ni ya nini (si lazima)"), note_, QString());
  if (phone) {
    field(zv::tr("Pay from number", "Lipa kutoka namba"), from_, QString());
    quoteSlot_ = new QuoteSlot(form);
    formColumn->addWidget(quoteSlot_);
  } else {
    // The wallet way has no fees to list; _redraw tests this pointer before using it.
    quoteSlot_ = nullptr;
  }
  if (newChat_ && thread_) {
    // Starts from trusted_, so a tick already given survives a switch of source or another
    // rebuild.
    tick_ = new ShieldPayTick(*thread_, trusted_, [self](bool on) {
      if (self) self->setTrusted(on);
    }, form);
    formColumn->addWidget(tick_);
  }
  money_.addEnd(formColumn, form, QString(), QStringLiteral("zvSendButton"), [self] {
    if (self) launch(self->_send());
  });
  formColumn->addStretch();
  // The order fixes the page numbers that _redraw relies on: the form is page 0 and the outcome is
  // page 1.
  stack_->addWidget(centredScroll(form, stack_));
  outcome_ = new _Outcome;
  stack_->addWidget(zvScrollArea(outcome_, stack_));
  _redraw();
}

void SendMoneyScreen::_redraw() {
  // Until _build has made the button there is nothing to draw into.
  if (!money_.button()) return;
  if (transfer_) {
    stack_->setCurrentIndex(1);
    _showOutcome();
    return;
  }
  stack_->setCurrentIndex(0);
  const bool phone = source_ == QLatin1String("phone");
  if (quoteSlot_) {
    std::vector<QuoteRow> rows;
    if (phone && quote_)
      for (const SendQuoteRow& row : sendQuoteRows(*quote_)) rows.push_back({row.label, row.value, row.emphasis});
    quoteSlot_->showRows(rows);
  }
  // Picks the attempt whose result is still unknown. At most one can be, because _send goes on
  // with the open one before it would start the other; when neither is, the wallet attempt is
  // passed.
  const MoneyAttempt& pending = phoneSend_.unknown() ? phoneSend_ : walletSend_;
  money_.show(pending, sendButtonLabel(source_, amount_->text(), phone ? quote_ : std::nullopt));
}

// Needs transfer_ to be set, as it is read without a test; _redraw calls this only then.
void SendMoneyScreen::_showOutcome() {
  const QString status = transferStatus(transfer_);
  const QString amount = tsh(moneyAt(*transfer_, "amount"));
  QPointer<SendMoneyScreen> self(this);
  _Outcome::Look look;
  // Delivered and sending close with true, since the payer has paid. Failed and still collecting
  // close with an empty result, so the opener does not take them for a payment.
  const auto closeWith = [self](bool done) {
    return [self, done] {
      if (self) self->finish(done ? QVariant(true) : QVariant());
    };
  };
  bool receipt = false;
  if (status == QLatin1String("delivered")) {
    look = {icons::check, Zv::ok(), zv::tr("Delivered. Asante!", "Imefika. Asante!"),
            zv::tr(amount + " reached " + first_ + ".", amount + " imemfikia " + first_ + "."),
            zv::tr("Done", "Sawa"), closeWith(true), false};
    receipt = true;
  } else if (status == QLatin1String("sending")) {
    look = {kSendPlane, Zv::ok(), zv::tr("Paid. Sending it on", "Imelipwa. Inatumwa"),
            zv::tr(amount + " is on its way to " + first_ + ".", amount + " iko njiani kwenda kwa " + first_ + "."),
            zv::tr("Close", "Funga"), closeWith(true), true};
    receipt = true;
  } else if (status == QLatin1String("failed")) {
    // The reason may be missing; trimmed() then removes the space that would be left in front of
    // the fixed sentence.
    const QString reason = valueText(*transfer_, "reason").value_or(QString());
    look = {icons::xmark, Zv::bad(), zv::tr("Payment not completed", "Malipo hayakukamilika"),
            (reason + QLatin1Char(' ') + zv::tr("Nothing was taken.", "Hakuna kilichokatwa.")).trimmed(),
            zv::tr("Close", "Funga"), closeWith(false), false};
  } else {
    // Any other status lands here, an empty one included, and is shown as a prompt still waiting
    // for the PIN.
    const QString total = tsh(moneyAt(*transfer_, "total"));
    look = {kSendPhone, Zv::gold(), zv::tr("Check your phone", "Angalia simu yako"),
            zv::tr("Enter your mobile money PIN to pay " + total + ".", "Weka PIN ya pesa kwa simu kulipa " + total + "."),
            zv::tr("Close, I will check later", "Funga, nitaangalia baadaye"), closeWith(false), true};
  }
  outcome_->present(look);
  // This method runs again after every status answer, so the receipt button is made once, when
  // first needed, and afterwards only shown or hidden.
  const bool hasReceipt = outcome_->extra() != nullptr;
  if (receipt && !hasReceipt) {
    const QString id = valueText(*transfer_, "id").value_or(QString());
    const std::shared_ptr<ChatCore> core = core_;
    auto* open = new ZvWindowButton(zv::tr("Receipt", "Risiti"), [self, core, id] {
      if (!self) return;
      if (Navigator* nav = Navigator::of(self)) nav->open(new PaymentReceiptScreen(core, id, QStringLiteral("transfer")));
    }, ZvWindowButton::Kind::Plain, kSendReceipt);
    open->setObjectName("zvSendReceipt");
    outcome_->setExtra(open);
  } else if (hasReceipt) {
    outcome_->extra()->setVisible(receipt);
  }
}

void SendMoneyScreen::_changed() {
  money_.setError({});
  if (source_ != QLatin1String("phone") || transfer_) {
    _redraw();
    return;
  }
  // Cancelled even when no new request follows, so that clearing the field also stops the request
  // for the amount typed before.
  quoteTimer_->cancel();
  if (!parseAmount(amount_->text())) quote_.reset();
  _redraw();
  if (parseAmount(amount_->text())) quoteTimer_->poke();
}

// The amount asked for is kept to compare with the field after the wait: if 5,000 was asked and
// the field now says 50,000, the answer is not used.
QCoro::Task<> SendMoneyScreen::_askQuote(qint64 amount) {
  QPointer<SendMoneyScreen> self(this);
  QuoteAnswer answer = co_await askQuote(core_, QStringLiteral("transfer_quote"), amount);
  if (!self || self->_closed()) co_return;
  if (!answer.quote) {
    self->money_.setError(answer.failure);
    self->_redraw();
    co_return;
  }
  // An answer for an amount no longer typed, or after leaving the phone way, is dropped.
  if (self->source_ != QLatin1String("phone") || parseAmount(self->amount_->text()) != amount) co_return;
  self->quote_ = std::move(answer.quote);
  self->_redraw();
}

QCoro::Task<> SendMoneyScreen::_send() {
  // Stops a second press while a post is running, and any press once a transfer record exists.
  if (money_.busy() || transfer_ || _closed()) co_return;
  QPointer<SendMoneyScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // A payment whose end is not known is checked first, with what was sent then; the form is not read.
  MoneyAttempt* attempt = walletSend_.unknown()    ? &walletSend_
                          : phoneSend_.unknown()   ? &phoneSend_
                          : source_ == QLatin1String("wallet") ? &walletSend_
                                                               : &phoneSend_;
  Json content = Json::object();
  // When an earlier payment is being checked, the form is neither validated nor read and content
  // stays an empty object.
  if (!attempt->unknown()) {
    const std::optional<qint64> amount = parseAmount(amount_->text());
    FormSend::Cause cause = nullptr;
    const QString error = _check(amount, cause);
    money_.setError(error, cause);
    if (!error.isEmpty()) {
      _redraw();
      co_return;
    }
    const QString conv = thread_ ? thread_->id() : QString();
    const QString note = note_->text().trimmed();
    if (attempt == &walletSend_) {
      content["conv"] = conv;
      content["amount"] = *amount;
      content["note"] = note;
    } else {
      content["amount"] = *amount;
      content["phone"] = from_->text();
      content["to_phone"] = to_->text();
      content["note"] = note;
      content["conv"] = conv;
    }
  }
  // Kept as a value because attempt points into the screen, which may be gone after the wait.
  const bool wallet = attempt == &walletSend_;
  const MoneyReply sent = co_await money_.post(*attempt, core, std::move(content));
  // Done before the test for a closed page: the wallet has already been charged, so the core's
  // balance must follow even if the user has left.
  if (wallet && sent.end == MoneyEnd::Done) keepBalance(*core, sent.reply);
  if (!self || self->_closed() || !self->money_.end(sent)) co_return;
  if (wallet) {
    // If this was a check of an earlier payment, the field may by now hold another amount than the
    // one sent, so both are passed on for the message.
    const QString first = self->first_;
    _say(self.data(), withAmountSent(zv::tr("Sent to " + first + "'s wallet. Asante!",
                                            "Imetumwa kwenye wallet ya " + first + ". Asante!"),
                                     sent, parseAmount(self->amount_->text())));
    self->_redraw();
    self->finish(true);
    co_return;
  }
  // The prompt went out: the record shows where it stands, even when the reply lacks parts of it.
  const Json* found = member(sent.reply, "transfer");
  Json transfer = found && found->is_object() ? *found : Json::object();
  // Without a status the follow loop would end at once, so a reply lacking one counts as
  // collecting.
  if (!has(transfer, "status")) transfer["status"] = "collecting";
  if (!has(transfer, "amount")) transfer["amount"] = sent.content["amount"];
  self->quoteTimer_->cancel();
  // Must be set before _wait starts, because the loop's waiting() reads it and would otherwise end
  // immediately.
  self->transfer_ = std::move(transfer);
  self->_redraw();
  launch(self->_wait());
}

// Returns "" when the form can be sent, else the text of the first problem. Before each return,
// cause is set to the field or flag to blame, and the order of the tests decides which problem is
// named first.
QString SendMoneyScreen::_check(const std::optional<qint64>& amount, FormSend::Cause& cause) const {
  cause = amount_;
  if (!amount)
    return amountRefusedText(amount_->text(), zv::tr("Enter the amount to send.", "Andika kiasi cha kutuma."));
  cause = &trusted_;
  if (newChat_ && !trusted_)
    return zv::tr("Tick \"I know this person\" first, or do not pay.",
                  "Weka tiki kwamba unamjua mtu huyu kwanza, au usilipe.");
  cause = amount_;
  if (source_ == QLatin1String("wallet")) {
    const qint64 balance = walletBalance(*core_);
    if (*amount <= balance) return {};
    // Names the shortfall: with 5,000 in the wallet and 20,000 typed, the user is told to top up
    // 15,000.
    return zv::tr("Your wallet has " + tsh(balance) + ". Top up " + tsh(*amount - balance) +
                      " more, or pay from your phone.",
                  "Wallet yako ina " + tsh(balance) + ". Weka " + tsh(*amount - balance) +
                      " zaidi, au lipa kutoka simu yako.");
  }
  if (*amount < kSendPhoneMinimum)
    return zv::tr("Send at least " + tsh(kSendPhoneMinimum) + ".", "Tuma angalau " + tsh(kSendPhoneMinimum) + ".");
  // The receiver's number is blamed first. from_ is the cause only when to_ is valid, so with both
  // wrong the user is led to to_ and then to from_.
  cause = isTzPhone(to_->text()) ? from_ : to_;
  if (!isTzPhone(to_->text()) || !isTzPhone(from_->text()))
    return zv::tr("Enter a Tanzanian number, for example 0755 123 456.", "Andika namba ya Tanzania, mfano 0755 123 456.");
  return {};
}

// Without a core or a thread no page is opened and the caller gets an empty result at once.
void useSendMoney() {
  setNeighbour(neighbour::sendMoney, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core || !args.thread) co_return QVariant();
    co_return co_await openSubScreen(context, new SendMoneyScreen(std::move(args.core), std::move(args.thread)));
  });
}

QCoro::Task<> SendMoneyScreen::_wait() {
  // Keeps a second loop from following the same transfer; the flag is cleared after the wait only
  // if the page still exists.
  if (following_) co_return;
  following_ = true;
  QPointer<SendMoneyScreen> self(this);
  co_await followPayment(std::make_shared<Follow>(this));
  if (self) self->following_ = false;
}

}  // namespace zv
