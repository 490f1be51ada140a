/*
 * Builds two money forms, one that writes a debt and one that pays a debt or records cash, and the
 * functions that open them. Sending checks the fields, passes a body to `money_.post` with the
 * screen's `attempt_`, and on `MoneyEnd::Done` stores the reply and polls the chat before the page
 * closes with true. The line edits are made once per screen and moved into each newly built form,
 * so typed text outlives a rebuild. A page may be destroyed while a request is waiting, so the
 * coroutines hold a `QPointer` to it and test that after `co_await`.
 */
#include "ui/shop/debt_forms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"
#include "shop/daftari.h"
#include "shop/debts.h"
#include "ui/kit/controls.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/money/money_screens.h"
#include "ui/money/topup_screen.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// A reference to one static picker, so `setDebtDayPicker` can assign through it. It starts empty,
// and empty means that the calendar window is used.
DebtDayPicker& debtDayPicker() {
  static DebtDayPicker picker;
  return picker;
}

// The form's frame: an app bar with back and the title over a scrolling column; gives the column.
QVBoxLayout* formPage(ZvPage* page, const QString& title, QWidget** content) {
  // The old layout has to go first, because Qt refuses to install a second layout on a widget.
  dropLayout(page);
  auto* outer = flushColumn(page);
  outer->addWidget(new PageBar(title, page, PageBarLook().withMargins({12, 10, 12, 10})));
  auto* form = new QWidget;
  form->setMaximumWidth(560);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(8);
  auto* holder = new QWidget;
  // This row lets the form stop at its maximum width and sit in the middle: in a row 900 wide it
  // takes 560 and leaves 170 on each side.
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(form);
  outer->addWidget(zvScrollArea(holder, page), 1);
  *content = form;
  return column;
}

// Moves a field that already exists into a newly built form; its text stays as it was. The caller
// still has to add it to a layout.
void placeField(QLineEdit* field, QWidget* parent, const char* name, const QString& hint) {
  field->setParent(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(hint);
  field->setMinimumHeight(40);
  // `setParent` hides a widget even if it was visible before, so without this the field would be
  // missing after a rebuild.
  field->show();
}

// Lets the page behind go on while the form waits; the default picker is a calendar window.
QCoro::Task<std::optional<QDate>> pickDebtDay(QWidget* over, QDate first, QDate last, QDate initial) {
  // An installed picker answers in the same call, so the coroutine ends here without waiting and
  // `over` is not used.
  if (debtDayPicker()) co_return debtDayPicker()(first, last, initial);
  const DayPick pick{first, last, initial, QStringLiteral("zvDebtCalendar"), {}, trTitle("Pay by", "Lipa kabla ya")};
  co_return co_await pickDay(over, pick, Zv::avatar(1));
}

// After a debt request went through: one poll brings the chat's card. Its failure only delays that card,
// and reporting it would invite sending the debt again.
QCoro::Task<> debtFollowUp(std::shared_ptr<ChatCore> core) {
  // An exception let out of here would leave the sending coroutine before `money_.end` and
  // `finish`, and the form would stay open although the debt is already recorded.
  try {
    co_await core->check();
  } catch (...) {
    logException(std::current_exception());
  }
}

}  // namespace

// Passing an empty function brings the calendar window back.
void setDebtDayPicker(DebtDayPicker picker) { debtDayPicker() = std::move(picker); }

// ---- writing a debt

DebtNewScreen::DebtNewScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), amount_(new QLineEdit(this)),
      note_(new QLineEdit(this)) {
  setObjectName("zvDebtNewScreen");
  setAutoFillBackground(true);
  // This is a hint for on-screen keyboards and does not filter input: letters can still be typed
  // or pasted, and `_send` has to deal with text that does not parse.
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  // Fifteen digits at most stay far below the limit of a `qint64`, which holds any number of
  // eighteen digits.
  amount_->setMaxLength(15);
  limitField(note_, kDebtNoteMax);
  QPointer<DebtNewScreen> self(this);
  connect(amount_, &QLineEdit::returnPressed, this, [self] {
    if (self) launch(self->_send());
  });
  money_.watch({amount_});
  _build();
}

void DebtNewScreen::rebuild() { _build(); }

void DebtNewScreen::_build() {
  // The fields live with the page; only their places are made again.
  amount_->setParent(this);
  // A field still parented to the old form would be deleted together with it, and the member would
  // be left pointing at freed memory. That is why both are taken back by the page before
  // `formPage` runs.
  note_->setParent(this);
  QWidget* form = nullptr;
  QVBoxLayout* column = formPage(this, zv::tr("Write a debt", "Andika deni"), &form);
  QPointer<DebtNewScreen> self(this);
  const QString name = thread_ ? thread_->name() : QString();
  column->addWidget(zvNamedLabel(zv::tr(name + ": they see this in your chat and confirm it, or say it is not theirs.",
                                     name + ": anaona hili kwenye chat yenu na kulikubali, au kusema si lake."),
                              zvFont(13.5), Zv::muted(), form, "zvDebtNewWho"));
  column->addWidget(zvNamedLabel(zv::tr("Amount", "Kiasi"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  placeField(amount_, form, "zvDebtNewAmount", QStringLiteral("15,000"));
  column->addWidget(amount_);
  column->addWidget(zvNamedLabel(zv::tr("What it is for (optional)", "Ni ya nini (si lazima)"), zvFont(13, QFont::DemiBold),
                              Zv::text(), form));
  placeField(note_, form, "zvDebtNewNote", zv::tr("e.g. Sukari na mchele, 4 Novemba", "mfano: Sukari na mchele, 4 Novemba"));
  column->addWidget(note_);
  // Made without a label, because `_redraw` at the end of this method writes it from `due_`. The
  // chosen day lives in the page, so it survives the new button.
  dayButton_ = new ZvWindowButton(QString(), [self] {
    if (self) launch(self->_pickDay());
  }, ZvWindowButton::Kind::Plain, kDayPickIcon, form);
  dayButton_->setObjectName("zvDebtNewDay");
  column->addWidget(dayButton_);
  column->addWidget(zvNamedLabel(zv::tr("From this date, Zelvoran sends one polite reminder a week, at most 4.",
                                     "Kuanzia tarehe hii, Zelvoran inatuma kumbusho moja la upole kwa wiki, yasiyozidi 4."),
                              zvFont(12.5), Zv::muted(), form));
  money_.addEnd(column, form, zv::tr("Send to confirm", "Tuma akubali"), QStringLiteral("zvDebtNewSend"), [self] {
    if (self) launch(self->_send());
  }, zvNamedLabel(QString(), zvFont(13), Zv::bad(), form, "zvDebtNewError"));
  column->addStretch();
  _redraw();
}

void DebtNewScreen::_redraw() {
  // The callback given to `money_` leads here too, and before the first `_build` `dayButton_` is
  // still null. A missing send button is taken as the sign that the form is not there yet.
  if (!money_.button()) return;
  dayButton_->setText(due_ ? zv::tr("Pay by", "Lipa kabla ya") + QStringLiteral(": ") + shortDay(*due_)
                           : zv::tr("Pay by (optional)", "Lipa kabla ya (si lazima)"));
  // The label with a date and the one without differ in length, so the layout has to ask for the
  // size again.
  dayButton_->updateGeometry();
  dayButton_->update();
  money_.show(attempt_, zv::tr("Send to confirm", "Tuma akubali"));
}

// Offers the days from today to 365 days ahead and starts at the day chosen earlier, or a week
// from now: on 10 June the calendar opens at 17 June.
QCoro::Task<> DebtNewScreen::_pickDay() {
  QPointer<DebtNewScreen> self(this);
  const QDateTime now = appTime().wallNow();
  const QDate first = now.date();
  const QDate last = now.addSecs(365LL * 86400).date();
  const QDate initial = due_.value_or(now.addSecs(7LL * 86400).date());
  const std::optional<QDate> picked = co_await pickDebtDay(this, first, last, initial);
  // A cancelled pick leaves `due_` as it was, so closing the calendar does not clear a day chosen
  // before.
  if (!self || self->isFinished() || !picked || !picked->isValid()) co_return;
  // The picker can be replaced, so its answer is held to the range here as well: a day before
  // today becomes today.
  self->due_ = std::clamp(*picked, first, last);
  self->_redraw();
}

// Both the send button and the return key lead here, so the busy test is what stops a second press
// from posting while the first is still waiting.
QCoro::Task<> DebtNewScreen::_send() {
  if (money_.busy() || isFinished()) co_return;
  QPointer<DebtNewScreen> self(this);
  Json body = Json::object();
  // A debt whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const std::optional<qint64> amount = parseAmount(amount_->text());
    if (!amount) {
      money_.setError(amountRefusedText(amount_->text(), zv::tr("Enter the amount.", "Andika kiasi.")), amount_);
      _redraw();
      co_return;
    }
    const Json* other = thread_ ? thread_->other() : nullptr;
    const QString user = other ? valueText(*other, "id").value_or(QString()) : QString();
    // Without a thread, or without an id for its other person, there is nobody to owe the debt, so
    // the form shows an error and nothing is posted.
    if (user.isEmpty()) {
      money_.setError(zv::tr("This chat has no other person to write a debt for.",
                             "Chat hii haina mtu mwingine wa kumwandikia deni."));
      _redraw();
      co_return;
    }
    body = debtNewBody(user, *amount, note_->text(), due_);
  }
  // A local copy keeps the core alive through the waits below, even if the page and its `core_`
  // are gone by then.
  const std::shared_ptr<ChatCore> core = core_;
  // When an unknown attempt is checked again, the block above was skipped and `body` is still an
  // empty object.
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(body));
  // Handled before the test of `self`: the debt exists now, so the reply is kept and the chat
  // polled even if the user has closed the page.
  if (sent.end == MoneyEnd::Done) {
    _keep(*core, sent.reply);
    co_await debtFollowUp(core);
  }
  // The order of the tests matters, as `money_` belongs to the page and may be touched only while
  // `self` is alive. When `end` gives false the form stays open.
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  _say(self, withAmountSent(zv::tr("Sent. They will confirm it.", "Limetumwa. Atalikubali."), sent,
                            parseAmount(self->amount_->text())));
  self->finish(true);
}

// ---- paying a debt

DebtPayScreen::DebtPayScreen(std::shared_ptr<ChatCore> core, Json debt, bool cash, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      debt_(std::move(debt)),
      cash_(cash),
      attempt_(cash ? QStringLiteral("shop_debt_cash") : QStringLiteral("shop_debt_pay")),
      amount_(new QLineEdit(this)) {
  // The kind of attempt was chosen from `cash` in the initialisers, so a wallet payment and a cash
  // record are posted under different names.
  setObjectName("zvDebtPayScreen");
  setAutoFillBackground(true);
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  amount_->setMaxLength(15);
  // Starts with all that is left to pay, as plain digits. It has to be set before `_build`, which
  // parses the field to decide whether to offer a top-up.
  amount_->setText(QString::number(_i(member(debt_, "left"))));
  QPointer<DebtPayScreen> self(this);
  connect(amount_, &QLineEdit::returnPressed, this, [self] {
    if (self) launch(self->_save());
  });
  money_.watch({amount_});
  _build();
}

void DebtPayScreen::rebuild() { _build(); }

// Makes the whole form again from `debt_`, `attempt_`, `money_` and the text of the field. Errors,
// the busy state and the top-up button appear through this method, so a change in any of them
// needs another call.
void DebtPayScreen::_build() {
  // The field moves into the new form; typing goes on in it.
  const bool typing = amount_->hasFocus();
  amount_->setParent(this);
  QWidget* form = nullptr;
  QVBoxLayout* column =
      formPage(this, cash_ ? zv::tr("Paid in cash", "Imelipwa taslimu") : zv::tr("Pay a debt", "Lipa deni"), &form);
  body_ = form;
  QPointer<DebtPayScreen> self(this);
  auto* who = new QHBoxLayout;
  // The name shown is that of the other side: the customer when the seller records cash, the shop
  // when the buyer pays.
  const Json* side = member(debt_, cash_ ? "customer" : "shop");
  const QString name = side && side->is_object() ? text(*side, "name").value_or(QString()) : QString();
  who->addWidget(zvNamedLabel(name, zvFont(15, QFont::DemiBold), Zv::text(), form, "zvDebtPayWho"), 1);
  QLabel* left = zvNamedLabel(tsh(_i(member(debt_, "left"))), zvFont(22, QFont::Bold), Zv::text(), form, "zvDebtPayLeft");
  left->setWordWrap(false);
  who->addWidget(left);
  column->addLayout(who);
  column->addWidget(zvNamedLabel(cash_ ? zv::tr("Amount you received", "Kiasi ulichopokea")
                                    : zv::tr("Amount to pay", "Kiasi cha kulipa"),
                              zvFont(13, QFont::DemiBold), Zv::text(), form));
  placeField(amount_, form, "zvDebtPayAmount", QStringLiteral("15,000"));
  column->addWidget(amount_);
  column->addWidget(zvNamedLabel(cash_ ? zv::tr("Only record money you have received. The customer sees it in the chat.",
                                             "Andika tu pesa uliyopokea. Mteja anaiona kwenye chat.")
                                    : zv::tr("Pay part of it if you want to. It goes straight to the shop's wallet.",
                                             "Lipa sehemu ukitaka. Inaenda moja kwa moja kwenye wallet ya duka."),
                              zvFont(12.5), Zv::muted(), form));
  const qint64 balance = walletBalance(*core_);
  if (!cash_)
    column->addWidget(zvNamedLabel(zv::tr("Wallet balance: ", "Salio la wallet: ") + tsh(balance), zvFont(13), Zv::muted(),
                                form, "zvDebtPayBalance"));
  if (!money_.error().isEmpty())
    column->addWidget(zvNamedLabel(money_.error(), zvFont(13), Zv::bad(), form, "zvDebtPayError"));
  QLabel* notice = _moneyNotice(form);
  _showMoneyNotice(notice, attempt_);
  column->addWidget(notice);
  // The former button belonged to the previous form, so the pointer is cleared before it is
  // decided whether a new one is needed.
  topUp_ = nullptr;
  // Worked out at each redraw (opening, a failed save, the return from topping up), not while typing.
  const qint64 wanted = parseAmount(amount_->text()).value_or(0);
  // With 4,000 in the wallet and 15,000 in the field the button is shown. Text that does not parse
  // counts as 0.
  if (!cash_ && balance < wanted) {
    auto* topUp = new ZvWindowButton(zv::tr("Top up wallet", "Weka pesa kwenye wallet"), [self] {
      if (self) launch(self->_topUp());
    }, ZvWindowButton::Kind::Plain, ZvIcon{0xf555}, form);
    topUp->setObjectName("zvDebtPayTopUp");
    topUp_ = topUp;
    column->addWidget(topUp);
  }
  const QString label = attempt_.unknown() ? moneyCheckAgain()
                        : cash_            ? zv::tr("Save", "Hifadhi")
                                           : zv::tr("Pay", "Lipa");
  button_ = new BrandButton(label, [self] {
    if (self) launch(self->_save());
  }, form);
  button_->setObjectName("zvDebtPaySave");
  // A rebuild can happen while a request is under way, and the new button has to take over its
  // busy look.
  button_->setBusy(money_.busy());
  column->addWidget(button_);
  column->addStretch();
  // Changing the parent took the focus away, and it can be given back once the field sits in the
  // new form.
  if (typing) amount_->setFocus();
}

QCoro::Task<> DebtPayScreen::_topUp() {
  QPointer<DebtPayScreen> self(this);
  // Only the missing part is suggested: 15,000 in the field and 4,000 in the wallet give 11,000.
  // If nothing is missing, the screen is opened with 0.
  const qint64 need = parseAmount(amount_->text()).value_or(0) - walletBalance(*core_);
  auto* screen = new TopUpScreen(core_, need > 0 ? need : 0);
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(screen);
  } else {
    co_await openSubScreen(this, screen);
  }
  if (!self || self->isFinished()) co_return;
  // The balance may have changed meanwhile, so the form is built again to refresh the figure and
  // the top-up button.
  self->_build();
}

QCoro::Task<> DebtPayScreen::_save() {
  if (money_.busy() || isFinished()) co_return;
  QPointer<DebtPayScreen> self(this);
  const std::optional<qint64> amount = parseAmount(amount_->text());
  // A payment whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    if (!amount) {
      money_.setError(amountRefusedText(amount_->text(), zv::tr("Enter the amount.", "Andika kiasi.")), amount_);
      _build();
      co_return;
    }
    // Cash received never looks at the wallet.
    if (!cash_) {
      // With 4,000 in the wallet and 15,000 asked for, the message names both the 4,000 and the
      // 11,000 still missing, and nothing is posted.
      const qint64 balance = walletBalance(*core_);
      if (balance < *amount) {
        money_.setError(zv::tr("Your wallet has " + tsh(balance) + ". Top up " + tsh(*amount - balance) + " more.",
                               "Wallet yako ina " + tsh(balance) + ". Weka " + tsh(*amount - balance) + " zaidi."),
                        amount_);
        _build();
        co_return;
      }
    }
  }
  const std::shared_ptr<ChatCore> core = core_;
  const bool cash = cash_;
  // The 0 can come up just when an unknown attempt is checked again with an unreadable field; a
  // new payment without an amount has returned above.
  const MoneyReply sent = co_await money_.post(attempt_, core, debtPayBody(debtId(debt_), amount.value_or(0)));
  if (sent.end == MoneyEnd::Done) {
    _keep(*core, sent.reply);
    co_await debtFollowUp(core);
  }
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  _say(self, withAmountSent(cash ? zv::tr("Saved", "Imehifadhiwa") : zv::tr("Paid. Asante!", "Imelipwa. Asante!"), sent,
                            amount));
  self->finish(true);
}

// ---- opening them

namespace {

QCoro::Task<bool> showDebtForm(QWidget* context, ZvPage* page) {
  QVariant result;
  if (Navigator* navigator = Navigator::of(context)) {
    result = co_await navigator->push(page);
  } else {
    result = co_await openSubScreen(context, page);
  }
  // A page closed without a result gives an empty `QVariant`, which converts to false, the same
  // answer as a payment or debt that was not sent.
  co_return result.toBool();
}

}  // namespace

QCoro::Task<bool> openDebtPayScreen(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, bool cash) {
  // Tested before the page is made: it is created without a parent, so it needs a context to be
  // shown in.
  if (!context || !core) co_return false;
  const bool done = co_await showDebtForm(context, new DebtPayScreen(std::move(core), std::move(debt), cash));
  co_return done;
}

QCoro::Task<bool> openDebtNewScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  if (!context || !core) co_return false;
  const bool done = co_await showDebtForm(context, new DebtNewScreen(std::move(core), std::move(thread)));
  co_return done;
}

}  // namespace zv
