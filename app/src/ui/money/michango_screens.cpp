/*
 * Runs the payment page of one record, from the tab and fields the user fills in to the outcome
 * screen. The constructor copies the record from the core's cache; _buildForm lays out the current
 * tab, and _redraw turns the shared state (tab, quote, error, attempts, result) into what is seen.
 * A tap goes through _submit and _submitWays, where _content checks the input and payMichango
 * sends it; _ended then closes the page or starts a follow loop that sets the result. Coroutines
 * hold a QPointer to the page and test it after an await, since the page can go while they wait.
 */
#include "ui/money/michango_screens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/follow.h"
#include "money/michango_pay.h"
#include "account/scam_shield.h"
#include "ui/account/shield.h"
#include "ui/kit/frame.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/money_field.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/kit/page_bar.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/money_screens.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// The floor for the auto and prompt tabs, checked in _content: 1000 passes and 999 is refused.
// Wallet payments and direct claims have no such floor there.
constexpr qint64 kMobileMinimum = 1000;
constexpr ZvIcon kHourglass{0xf252, true};
constexpr ZvIcon kMobile{0xf3cd};
constexpr ZvIcon kPaperPlane{0xf1d8};
constexpr ZvIcon kBolt{0xf0e7};
constexpr ZvIcon kHandshake{0xf2b5};
constexpr ZvIcon kBank{0xf19c};
constexpr ZvIcon kShop{0xf54e};
constexpr ZvIcon kHandHeart{0xf4be};

// Tabs are told apart by key text. The keys handled in this code are wallet, auto, prompt, direct
// and pledge, so a new way needs a branch in _buildForm, _redraw, _attempt and _content.
bool isKey(const QString& tab, const char* key) { return tab == QLatin1String(key); }

// The ways on which the new-chat warning shows and must be ticked.
bool shieldedWay(const QString& tab) { return isKey(tab, "wallet") || isKey(tab, "auto") || isKey(tab, "prompt"); }

QString enterPhoneText() {
  return zv::tr("Enter a Tanzanian number, for example 0755 123 456.", "Andika namba ya Tanzania, mfano 0755 123 456.");
}

// The closing false is the waiting flag. The payment may still be open, but the follow loop has
// ended, so _redraw shows no busy mark and labels the button Done.
ContributeScreen::Result stillWaiting() {
  return {kHourglass, Zv::gold(), zv::tr("Still waiting", "Bado inasubiri"),
          zv::tr("We have not heard back from your network yet. The card in the chat updates as soon as it is paid.",
                 "Bado hatujapata jibu la mtandao wako. Kadi kwenye chat itabadilika ikishalipwa."),
          false};
}

// Shown while a follow loop runs: waiting is true, so the outcome looks busy and its button offers
// to close and check later. The amount is a double because a transfer's total is read from JSON as
// a number.
ContributeScreen::Result checkYourPhone(double amount) {
  const QString money = tsh(amount);
  return {kMobile, Zv::gold(), zv::tr("Check your phone", "Angalia simu yako"),
          zv::tr("Enter your mobile money PIN to pay " + money + ".", "Weka PIN ya pesa kwa simu kulipa " + money + "."),
          true};
}

QString nothingTaken() { return zv::tr("Nothing was taken.", "Hakuna kilichokatwa."); }

// Refreshes the record after a transfer; a failure changes nothing.
QCoro::Task<> refreshMichangoQuietly(std::shared_ptr<ChatCore> core, QString id) {
  // Only an ApiException is swallowed, so the outcome already on the page stands when the refresh
  // fails. The core comes in by value, which keeps it alive after the page has gone.
  try {
    co_await core->michangoGet(id);
  } catch (const ApiException&) {
  }
}

}  // namespace

// Builds the panel with the account to pay to. The holder's name gets a line only when the record
// has one, and context is the widget on which the copy notice is shown.
QWidget* _payTo(QWidget* context, const Json& pay, QWidget* parent) {
  QWidget* box = roundedPanel("zvPayTo", Zv::surface2(), parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 12, 12, 12);
  row->setSpacing(12);
  // The phone flag wins over the network: an account marked as a phone gets the phone icon
  // whatever its network says, then a bank gets its own, and the rest fall to the shop icon.
  const ZvIcon icon = isTrue(pay, "phone")                          ? icons::phone
                      : _s(pay, "network") == QLatin1String("bank") ? kBank
                                                                    : kShop;
  auto* mark = new QLabel(icon.text(), box);
  mark->setObjectName("zvPayToIcon");
  mark->setProperty("glyph", static_cast<uint>(icon.glyph));
  mark->setFont(iconFont(icon, 18));
  QPalette pal = mark->palette();
  pal.setColor(QPalette::WindowText, Zv::gold());
  mark->setPalette(pal);
  row->addWidget(mark, 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* label = formText(zvFont(12), Zv::muted(), box, "zvPayToLabel");
  label->setText(_s(pay, "label"));
  words->addWidget(label);
  auto* number = formText(zvFont(18, QFont::Bold), Zv::text(), box, "zvPayToNumber");
  number->setText(_s(pay, "number"));
  number->setTextInteractionFlags(Qt::TextSelectableByMouse);
  words->addWidget(number);
  if (const QString name = _s(pay, "name"); !name.isEmpty()) {
    auto* holder = formText(zvFont(12), Zv::muted(), box, "zvPayToName");
    holder->setText(name);
    words->addWidget(holder);
  }
  row->addLayout(words, 1);
  // The notice needs a widget that is still there at the time of the click, so it is held by a
  // QPointer; without a context the panel itself serves.
  QPointer<QWidget> where(context ? context : box);
  // The text to copy is worked out now because pay is a reference that may be gone by the time the
  // button is clicked.
  const QString copied = payToCopy(pay);
  auto* copy = new QPushButton(zv::tr("Copy", "Kopi"), box);
  copy->setObjectName("zvPayToCopy");
  copy->setCursor(Qt::PointingHandCursor);
  copy->setFont(zvFont(13, QFont::DemiBold));
  QObject::connect(copy, &QPushButton::clicked, box, [where, copied] {
    QGuiApplication::clipboard()->setText(copied);
    if (where) _say(where.data(), zv::tr("Number copied", "Namba imekopiwa"));
  });
  row->addWidget(copy, 0, Qt::AlignVCenter);
  return box;
}

// The screen's answers to the follow loop of a payment prompt.
class ContributeScreen::PromptFollow : public PaymentFollow {
 public:
  // The core is copied from the screen so that a status request can finish even if the screen is
  // deleted meanwhile.
  PromptFollow(ContributeScreen* screen, QString id, QString status, QString reason)
      : screen_(screen), core_(screen->core_), id_(std::move(id)), status(std::move(status)), reason(std::move(reason)) {}
  // False once the screen is deleted or closed, which tells the loop that nobody is left to show
  // an answer to.
  bool open() const override { return screen_ && !screen_->_closed(); }
  // Only "pending" keeps the loop asking; another status, even one not known here, counts as an
  // end and is sorted out in _followPrompt.
  bool waiting() const override { return status == QLatin1String("pending"); }
  std::chrono::milliseconds limit() const override { return kPromptFollow; }
  QCoro::Task<> ask() override {
    // The local copy holds the core for the length of the request. The two fields are written
    // after the await, so this object must outlive it too, which is why _followPrompt makes it
    // with make_shared.
    const std::shared_ptr<ChatCore> core = core_;
    const ChatCore::MichangoPayState state = co_await core->michangoPromptStatus(id_);
    status = state.status;
    reason = state.reason;
  }

 private:
  QPointer<ContributeScreen> screen_;
  std::shared_ptr<ChatCore> core_;
  QString id_;

 public:
  QString status, reason;
};

// The screen's answers to the follow loop of an automatic transfer.
class ContributeScreen::TransferFollow : public PaymentFollow {
 public:
  TransferFollow(ContributeScreen* screen, Json transfer)
      : screen_(screen), core_(screen->core_), transfer(std::move(transfer)) {}
  bool open() const override { return screen_ && !screen_->_closed(); }
  // Two states are unfinished here: the money is being collected from the payer, or it is being
  // sent on. When the loop stops in one of them, _followTransfer words each differently.
  bool waiting() const override {
    const QString status = _s(transfer, "status");
    return status == QLatin1String("collecting") || status == QLatin1String("sending");
  }
  std::chrono::milliseconds limit() const override { return kTransferFollow; }
  QCoro::Task<> ask() override {
    const std::shared_ptr<ChatCore> core = core_;
    ApiQuery query;
    query.emplace_back(QStringLiteral("id"), valueText(transfer, "id").value_or(QString()));
    const Json reply = co_await core->api().get(QStringLiteral("transfer_status"), std::move(query));
    // A reply without a transfer object leaves the last known one in place, so its status still
    // counts as waiting and the next round can ask again.
    if (const Json* next = member(reply, "transfer"); next && next->is_object()) transfer = *next;
  }

 private:
  QPointer<ContributeScreen> screen_;
  std::shared_ptr<ChatCore> core_;

 public:
  Json transfer;
};

// The four input fields are made once and without a parent, and they live as long as the page.
// Each form borrows the ones it needs, so typed text survives a change of tab or a rebuild.
ContributeScreen::ContributeScreen(std::shared_ptr<ChatCore> core, QString id, std::optional<QString> mode,
                                   QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      id_(std::move(id)),
      amount_(new QLineEdit),
      pledge_(new QLineEdit),
      from_(new QLineEdit),
      code_(new QLineEdit) {
  setObjectName("zvContributeScreen");
  setProperty("michango", id_);
  setAutoFillBackground(true);
  // The page works from this copy and does not fetch the record itself, so whoever opens it should
  // have the record in the cache first. A missing or malformed record becomes an empty object, so
  // later reads find no members rather than a wrong type.
  record_ = core_->michango().value(id_, Json::object());
  if (!record_.is_object()) record_ = Json::object();
  request_ = _s(record_, "kind") == QLatin1String("request");
  organiser_ = isTrue(record_, "is_organiser");
  org_ = _s(_m(record_, "organiser"), "name");
  // The ways depend on the record and on whether the wallet is on, so they are settled before the
  // start tab is picked among them.
  tabs_ = contributeTabs(record_, walletOn(*core_));
  tab_ = contributeStartTab(tabs_, mode);

  amount_->setObjectName("zvContributeAmount");
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  amount_->setPlaceholderText(QStringLiteral("20,000"));
  // Filled before textChanged is connected below: that handler may call _requote, which uses
  // quoteTimer_, and the timer has not been made yet.
  amount_->setText(contributeAmountStart(record_));
  pledge_->setObjectName("zvContributePledge");
  pledge_->setInputMethodHints(Qt::ImhDigitsOnly);
  pledge_->setPlaceholderText(QStringLiteral("50,000"));
  pledge_->setText(contributePledgeStart(record_));
  from_->setObjectName("zvContributeFrom");
  from_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  from_->setText(_s(core_->me(), "phone"));
  code_->setObjectName("zvContributeCode");
  code_->setPlaceholderText(QStringLiteral("QJK7H2LM9P"));
  code_->setMaxLength(30);
  // A widget without a parent would show as a window of its own, so the fields stay hidden until a
  // form places them.
  for (QLineEdit* field : {amount_, pledge_, from_, code_}) field->hide();

  // The warning concerns paying a request from somebody in a chat that shieldNew picks out. An
  // organiser looking at their own request never gets it, and without shieldChat_ neither the tick
  // nor its check in _content applies.
  if (request_ && !organiser_) {
    const ThreadPtr chat = core_->thread(_s(record_, "conversation_id"));
    if (chat && shieldNew(*core_, *chat)) shieldChat_ = chat;
  }

  QPointer<ContributeScreen> self(this);
  // The delay lets typing settle before the server is asked. Things may have changed when it
  // fires, so the page, the result, the tab and the amount are all looked at again.
  quoteTimer_ = std::make_unique<Debounce>(kContributeQuoteDelay, this, [self] {
    if (!self || self->_closed() || self->result_ || !isKey(self->tab_, "auto")) return;
    if (const std::optional<qint64> amount = parseAmount(self->amount_->text())) launch(self->_askQuote(*amount));
  });
  connect(amount_, &QLineEdit::textChanged, this, [self] {
    if (!self) return;
    if (isKey(self->tab_, "auto"))
      self->_requote();
    else
      self->_redraw();
  });
  errors_.watch({amount_, pledge_, from_, code_});
  QPointer<QLineEdit> code(code_);
  // textEdited fires for the user's typing but not for setText, so the correction does not call
  // itself. setText moves the cursor to the end, hence the restore: with "qjk" and the cursor at
  // 1, the field becomes "QJK" with the cursor still at 1. The qMin keeps it inside the text if
  // the length changed.
  connect(code_, &QLineEdit::textEdited, this, [code](const QString& typed) {
    const QString upper = typed.toUpper();
    if (!code || upper == typed) return;
    const int at = code->cursorPosition();
    code->setText(upper);
    code->setCursorPosition(qMin(at, static_cast<int>(code->text().size())));
  });
  // From here on a coroutine that wakes up sees a closed page and leaves it alone, and a waiting
  // quote is not asked for.
  connect(this, &ZvPage::finished, this, [self] {
    if (!self) return;
    self->closed_ = true;
    self->quoteTimer_->cancel();
  });
  _build();
  // The amount may be prefilled without a textChanged signal reaching the handler, so the first
  // quote has to be started by hand.
  if (isKey(tab_, "auto")) _requote();
}

// A field placed in the current form has a parent and is deleted with it by Qt. Those that are not
// in use belong to nobody, so they are deleted here.
ContributeScreen::~ContributeScreen() {
  closed_ = true;
  if (quoteTimer_) quoteTimer_->cancel();
  // The fields live on their own while another tab is shown.
  for (QLineEdit* field : {amount_, pledge_, from_, code_})
    if (!field->parent()) delete field;
}

QString ContributeScreen::title() const {
  return request_ ? zv::tr("Pay " + org_, "Mlipe " + org_) : zv::tr("Contribute", "Changia");
}

// Both halves are needed: the chat must have called for the warning and the tab must be wallet,
// auto or prompt. Direct and pledge do not show it even in such a chat.
bool ContributeScreen::shieldShown() const { return shieldChat_ && shieldedWay(tab_); }

// The tick is kept in the page and not just in the widget, because each new form makes a new
// ShieldPayTick and hands it this value.
void ContributeScreen::setTicked(bool ticked) {
  ticked_ = ticked;
  errors_.changed(&ticked_);
  _redraw();
}

// Ignored once there is a result, as the outcome has replaced the form. The error of the old tab
// is cleared, the form is built anew, and _requote either drops the quote or starts one for the
// auto tab.
void ContributeScreen::setTab(const QString& key) {
  if (result_) return;
  tab_ = key;
  errors_.setError({});
  _buildForm();
  _requote();
}

// The fields are taken out first; still inside the old form, they would go with it, along with
// what the user typed.
void ContributeScreen::rebuild() {
  for (QLineEdit* field : {amount_, pledge_, from_, code_}) {
    field->hide();
    field->setParent(nullptr);
  }
  dropLayout(this);
  _build();
}

void ContributeScreen::_build() {
  // An empty palette drops colours set on the page earlier, so it takes on the ones now in force
  // when the look changes.
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<ContributeScreen> self(this);
  auto* bar = new PageBar(title(), this);
  barTitle_ = bar->title();
  column->addWidget(bar);

  // The order in the stack matters: the form goes in first and the outcome second, and _redraw
  // picks them as 0 and 1.
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);
  auto* holder = new QWidget;
  auto* holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(zvScrollArea(holder, stack_));
  formColumn_ = holderColumn;
  // After a rebuild the old form went with the old layout, so the pointer is cleared before
  // _buildForm would try to remove it.
  form_ = nullptr;
  outcome_ = new _Outcome;
  stack_->addWidget(zvScrollArea(outcome_, stack_));
  _buildForm();
}

// Replaces the whole form for the current tab and ends in _redraw, which fills in the texts that
// change: the quote, error, notice and button label. The outcome screen is not touched.
void ContributeScreen::_buildForm() {
  // The old form deletes its children, so the lasting fields leave it before it is thrown away.
  for (QLineEdit* field : {amount_, pledge_, from_, code_}) {
    field->hide();
    field->setParent(nullptr);
  }
  tick_ = nullptr;
  if (form_) {
    form_->hide();
    formColumn_->removeWidget(form_);
    // Deleted later and not at once, because the call may come from a tab chip inside this very
    // form, whose click is still being handled.
    form_->deleteLater();
  }
  QPointer<ContributeScreen> self(this);
  form_ = new QWidget;
  auto* centre = new QHBoxLayout(form_);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget(form_);
  inner->setMaximumWidth(560);
  centre->addWidget(inner);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(10);

  // The record's title and what it asks for or has collected.
  QWidget* head = roundedPanel("zvContributeHead", Zv::surface2(), inner);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(14, 12, 14, 12);
  auto* name = formText(zvFont(15, QFont::Bold), Zv::text(), head, "zvContributeTitle");
  name->setText(_s(record_, "title"));
  headRow->addWidget(name, 1);
  auto* sum = formText(zvFont(13), Zv::muted(), head, "zvContributeSum");
  sum->setWordWrap(false);
  const QString target = tsh(_i(record_, "target"));
  // A request shows what was asked for, while a collection shows what has come in so far.
  sum->setText(request_ ? zv::tr(target + " requested", target + " imeombwa") : tsh(_i(record_, "collected")));
  headRow->addWidget(sum, 0, Qt::AlignVCenter);
  column->addWidget(head);

  // With a single way to pay there is nothing to choose, so the chips are left out.
  if (tabs_.size() > 1) {
    auto* chips = new QWidget(inner);
    chips->setObjectName("zvContributeTabs");
    noDraft(chips);  // tabs: each shows its own form
    auto* chipRow = flushRow(chips, 8);
    for (const ContributeTab& tab : tabs_) {
      const QString key = tab.key;
      auto* chip = new FilterChipZv(tab.label, tab.key == tab_, [self, key] {
        if (self) self->setTab(key);
      }, chips);
      chip->setObjectName("zvContributeTab_" + key);
      chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addWidget(chips);
  }

  auto fieldLabel = [inner, column](const QString& words) {
    auto* label = formCaption(words, inner);
    column->addWidget(label);
  };
  // Qt hides a widget when its parent changes, and the fields were hidden on leaving the last
  // form, so show is needed for the field to appear.
  auto place = [inner, column](QLineEdit* field) {
    field->setParent(inner);
    field->show();
    column->addWidget(field);
  };

  if (isKey(tab_, "wallet")) {
    QString words;
    if (request_)
      words = zv::tr("No prompt: the money goes from your Zelvoran wallet straight into their wallet.",
                     "Bila PIN: pesa inatoka wallet yako moja kwa moja kwenda wallet yake.");
    else if (isTrue(record_, "to_wallet"))
      words = zv::tr("No prompt: the money goes from your Zelvoran wallet straight into the organiser's wallet.",
                     "Bila PIN: pesa inatoka wallet yako moja kwa moja kwenda wallet ya mwandaaji.");
    else
      words = zv::tr("No prompt: the money comes from your Zelvoran wallet and is kept for the organiser, like Pay now.",
                     "Bila PIN: pesa inatoka wallet yako na kuhifadhiwa kwa mwandaaji, kama Lipa sasa.");
    column->addWidget(_hint(icons::wallet, words, inner));
    auto* balanceRow = new QHBoxLayout;
    auto* balanceLabel = formText(zvFont(13), Zv::muted(), inner);
    balanceLabel->setText(zv::tr("Wallet balance", "Salio la wallet"));
    balanceRow->addWidget(balanceLabel, 1);
    auto* balance = formText(zvFont(14, QFont::Bold), Zv::text(), inner, "zvContributeBalance");
    balance->setWordWrap(false);
    // The balance is read when the form is built. _content reads it again at the tap, so the check
    // goes by the newer figure.
    balance->setText(tsh(walletBalance(*core_)));
    balanceRow->addWidget(balance);
    column->addLayout(balanceRow);
  } else if (isKey(tab_, "auto")) {
    const Json pay = _m(record_, "pay");
    const QString label = _s(pay, "label"), number = _s(pay, "number");
    column->addWidget(_hint(kBolt,
                            zv::tr("Enter your PIN once. The money goes straight to " + org_ + "'s " + label + " " + number +
                                       ". You pay Tovirex's fees on top.",
                                   "Weka PIN mara moja. Pesa inakwenda moja kwa moja kwa " + org_ + ", " + label + " " +
                                       number + ". Unalipa ada za Tovirex juu."),
                            inner));
  } else if (isKey(tab_, "prompt")) {
    column->addWidget(_hint(kMobile,
                            zv::tr("A payment prompt comes to your phone. Enter your PIN to pay. M-Pesa, Mixx by Yas, "
                                   "Airtel Money and HaloPesa.",
                                   "Ombi la malipo linakuja kwenye simu yako. Weka PIN kulipa. M-Pesa, Mixx by Yas, "
                                   "Airtel Money na HaloPesa."),
                            inner));
  } else if (isKey(tab_, "direct")) {
    auto* first = formCaption(zv::tr("1. Send the money to this account:", "1. Tuma pesa kwenye akaunti hii:"), inner);
    column->addWidget(first);
    column->addWidget(_payTo(this, _m(record_, "pay"), inner));
    auto* steps = formText(zvFont(13), Zv::muted(), inner, "zvContributeSteps");
    // The organiser's own payment needs nobody's approval, so the third step is worded for each
    // case; _ended makes the same split in its thanks.
    steps->setText(zv::tr("2. Enter the amount and the transaction code from the confirmation SMS.\n3. Tap I have paid. " +
                              (organiser_ ? QStringLiteral("Your own payments count at once.")
                                          : org_ + " checks it and confirms."),
                          "2. Andika kiasi na code ya muamala kutoka SMS ya uthibitisho.\n3. Bonyeza Nimelipa. " +
                              (organiser_ ? QStringLiteral("Malipo yako mwenyewe yanahesabika papo hapo.")
                                          : org_ + " ataangalia na kuthibitisha.")));
    column->addWidget(steps);
  } else if (isKey(tab_, "pledge")) {
    const QString deadline = _s(record_, "deadline");
    // Without a usable deadline the words around it are dropped as well, so the hint ends at "any
    // time" and not at a dangling "before".
    const bool hasDeadline = member(record_, "deadline") && !deadline.isEmpty();
    column->addWidget(_hint(kHandshake,
                            zv::tr("A pledge (ahadi) is a promise. Pay it any time" +
                                       (hasDeadline ? " before " + deadline : QString()) + ".",
                                   "Ahadi ni ahadi. Ilipe wakati wowote" +
                                       (hasDeadline ? " kabla ya " + deadline : QString()) + "."),
                            inner));
    fieldLabel(zv::tr("I promise to give", "Naahidi kutoa"));
    place(pledge_);
    // Offered only to somebody with a pledge above zero; _removePledge then sets it to 0.
    if (_i(_m(record_, "mine"), "pledge") > 0) {
      auto* remove = new QPushButton(zv::tr("Remove my pledge", "Ondoa ahadi yangu"), inner);
      remove->setObjectName("zvContributeRemovePledge");
      remove->setFlat(true);
      remove->setCursor(Qt::PointingHandCursor);
      remove->setFont(zvFont(13, QFont::DemiBold));
      QPalette pal = remove->palette();
      pal.setColor(QPalette::ButtonText, Zv::bad());
      remove->setPalette(pal);
      connect(remove, &QPushButton::clicked, this, [self] {
        if (self) launch(self->_removePledge());
      });
      column->addWidget(remove, 0, Qt::AlignLeft);
    }
  }

  // The other ways share one amount field, so a sum typed for the wallet is still there after
  // moving to the prompt. The pledge has its own field because a promise is a different sum.
  if (!isKey(tab_, "pledge")) {
    fieldLabel(isKey(tab_, "direct") ? zv::tr("Amount sent", "Kiasi kilichotumwa") : zv::tr("Amount", "Kiasi"));
    place(amount_);
    if (isKey(tab_, "direct")) {
      fieldLabel(zv::tr("Transaction code (optional)", "Code ya muamala (si lazima)"));
      auto* help = formText(zvFont(12), Zv::muted(), inner);
      help->setText(zv::tr("It helps the organiser find your payment.", "Inamsaidia mwandaaji kupata malipo yako."));
      column->addWidget(help);
      place(code_);
    }
    if (isKey(tab_, "auto") || isKey(tab_, "prompt")) {
      fieldLabel(zv::tr("Pay from number", "Lipa kutoka namba"));
      place(from_);
    }
  }
  // The old panel went with the old form. _redraw tests quoteSlot_ before using either pointer, so
  // both must be empty on tabs without a quote.
  quoteSlot_ = nullptr;
  quoteValue_ = nullptr;
  if (isKey(tab_, "auto")) {
    quoteSlot_ = roundedPanel("zvContributeQuote", Zv::active(), inner);
    auto* quoteRow = new QHBoxLayout(quoteSlot_);
    quoteRow->setContentsMargins(14, 10, 14, 10);
    auto* youPay = formText(zvFont(13), Zv::text(), quoteSlot_);
    youPay->setText(zv::tr("You pay", "Unalipa"));
    quoteRow->addWidget(youPay, 1);
    quoteValue_ = formText(zvFont(15, QFont::Bold), Zv::text(), quoteSlot_, "zvContributeQuoteValue");
    quoteValue_->setWordWrap(false);
    quoteRow->addWidget(quoteValue_);
    column->addWidget(quoteSlot_);
  }
  if (shieldShown()) {
    // The new widget starts from the stored tick, so going to another tab and back does not ask
    // for it again.
    tick_ = new ShieldPayTick(*shieldChat_, ticked_, [self](bool on) {
      if (self) self->setTicked(on);
    }, inner);
    column->addWidget(tick_);
  }
  errorLabel_ = formErrorLine(inner);
  column->addWidget(errorLabel_);
  notice_ = _moneyNotice(inner);
  column->addWidget(notice_);
  button_ = new BrandButton(QString(), [self] {
    if (self) launch(self->_submit());
  }, inner);
  button_->setObjectName("zvContributeButton");
  column->addWidget(button_);
  // Members who are not the organiser get the tools too when the record has an "upatu" entry.
  if (organiser_ || has(record_, "upatu")) column->addWidget(new MichangoToolsSection(this, core_, id_, inner));
  column->addStretch(1);
  formColumn_->addWidget(form_);
  _redraw();
}

// Can be called at any time to bring the widgets in line with the state; before the form exists it
// does nothing. A result takes precedence over the form and its tabs.
void ContributeScreen::_redraw() {
  if (!button_ || !stack_) return;
  if (barTitle_) barTitle_->setText(title());
  if (result_) {
    stack_->setCurrentIndex(1);
    QPointer<ContributeScreen> self(this);
    _Outcome::Look look;
    look.icon = result_->icon;
    look.colour = result_->colour;
    look.title = result_->title;
    look.text = result_->text;
    look.busy = result_->waiting;
    look.buttonLabel =
        result_->waiting ? zv::tr("Close, I will check later", "Funga, nitaangalia baadaye") : zv::tr("Done", "Sawa");
    // Closing early and being done are the same step. If a follow loop is still running, it finds
    // the page closed and ends without touching it.
    look.buttonAction = [self] {
      if (self) self->finish();
    };
    outcome_->present(look);
    return;
  }
  stack_->setCurrentIndex(0);
  // A quote counts only on the auto tab. Its total is what the payer is charged, so it appears
  // both in the panel and on the button; with a total of 20500 the button reads Pay and then that
  // sum.
  const bool quoted = quote_ && isKey(tab_, "auto");
  const double total = quoted ? number(*quote_, "total").value_or(0) : 0;
  if (quoteSlot_) {
    // The panel also hides while the typed amount cannot be read, so no price stands beside an
    // empty or broken field.
    const bool show = quoted && parseAmount(amount_->text()).has_value();
    quoteSlot_->setVisible(show);
    if (show) quoteValue_->setText(tsh(total));
  }
  errorLabel_->setText(errors_.error());
  errorLabel_->setVisible(!errors_.error().isEmpty());
  QString label;
  if (isKey(tab_, "wallet"))
    label = zv::tr("Pay from wallet", "Lipa kutoka wallet");
  else if (isKey(tab_, "auto"))
    label = zv::tr("Pay", "Lipa") + (quoted ? " " + tsh(total) : QString());
  else if (isKey(tab_, "prompt"))
    label = zv::tr("Send prompt to my phone", "Tuma ombi kwenye simu yangu");
  else if (isKey(tab_, "direct"))
    label = zv::tr("I have paid", "Nimelipa");
  else
    label = zv::tr("Save pledge", "Hifadhi ahadi");
  // A payment whose end is unknown takes over the notice and the button on every tab, because the
  // next tap will check that payment and not start another, as _submitWays does.
  const MoneyAttempt* unknown = _unknownAttempt();
  _showMoneyNotice(notice_, unknown ? *unknown : walletPay_);
  if (unknown) label = moneyCheckAgain();
  button_->setText(label);
  button_->setBusy(busy_);
  button_->update();
}

// Called when the amount or the tab changes. Say a quote for 20000 is held and the field now says
// 25000: the amounts differ, the quote is dropped, the button falls back to plain Pay, and the
// timer starts for a new one. With the same amount the old quote stays in view while a fresh one
// is fetched.
void ContributeScreen::_requote() {
  quoteTimer_->cancel();
  const std::optional<qint64> amount = parseAmount(amount_->text());
  // Leaving the auto tab or emptying the field ends here, with the timer already cancelled, so no
  // request goes out.
  if (!isKey(tab_, "auto") || !amount) {
    quote_.reset();
    _redraw();
    return;
  }
  // A quote held for another amount no longer tells what this one costs.
  if (quote_ && cutWhole(*quote_, "amount") != amount) quote_.reset();
  _redraw();
  quoteTimer_->poke();
}

QCoro::Task<> ContributeScreen::_askQuote(qint64 amount) {
  QPointer<ContributeScreen> self(this);
  QuoteAnswer answer = co_await askQuote(core_, QStringLiteral("transfer_quote"), amount);
  if (!self || self->_closed()) co_return;
  // The reason goes to the same error line the form uses for refused input, and the page stays
  // usable.
  if (!answer.quote) {
    self->errors_.setError(answer.failure);
    self->_redraw();
    co_return;
  }
  // An answer for an amount no longer typed, or after leaving the tab, is dropped.
  if (!isKey(self->tab_, "auto") || parseAmount(self->amount_->text()) != amount) co_return;
  (*answer.quote)["amount"] = amount;
  // The quote now carries the amount it was asked for, which is what _requote compares with the
  // field.
  self->quote_ = std::move(answer.quote);
  self->_redraw();
}

// Sets the error without drawing it; callers run inside _submit, which redraws when the work is
// over.
void ContributeScreen::_stop(const QString& error) { errors_.setError(error); }

// The thanks are said while the page is still open. After finish the page counts as closed, so
// nothing should be drawn on it.
void ContributeScreen::_done(const QString& thanks) {
  _say(this, thanks);
  finish();
}

// Wraps one submission: it holds the busy state, clears the old error and turns a server failure
// into the error line. The choice of what to send is made in _submitWays.
QCoro::Task<> ContributeScreen::_submit() {
  // A second tap while the first is under way is dropped here, so one press cannot become two
  // payments.
  if (busy_ || result_ || _closed()) co_return;
  QPointer<ContributeScreen> self(this);
  busy_ = true;
  errors_.setError({});
  _redraw();
  QString failure;
  try {
    co_await _submitWays();
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    // An unexpected exception still frees the button before it goes on to the caller; otherwise
    // busy_ would block every later tap.
    if (self) {
      self->busy_ = false;
      if (!self->_closed()) self->_redraw();
    }
    throw;
  }
  if (!self) co_return;
  self->busy_ = false;
  if (self->_closed()) co_return;
  // Written only when something was thrown, so a message that _stop has set along the way is kept.
  if (!failure.isEmpty()) self->errors_.setError(failure);
  self->_redraw();
}

// Each way of paying keeps its own attempt in the page, so an unknown end is remembered across
// tabs and rebuilt forms. A pledge moves no money and has none, hence the null.
MoneyAttempt* ContributeScreen::_attempt(const QString& tab) {
  if (isKey(tab, "wallet")) return &walletPay_;
  if (isKey(tab, "auto")) return &transferPay_;
  if (isKey(tab, "prompt")) return &promptPay_;
  if (isKey(tab, "direct")) return &claim_;
  return nullptr;
}

// The cast only lets both versions share one lookup; nothing is changed, and the caller gets a
// const pointer.
const MoneyAttempt* ContributeScreen::attempt(const QString& tab) const {
  return const_cast<ContributeScreen*>(this)->_attempt(tab);
}

// Returns the first in the order wallet, transfer, prompt, claim, so if several were unknown they
// would be checked one after another.
MoneyAttempt* ContributeScreen::_unknownAttempt() {
  for (MoneyAttempt* attempt : {&walletPay_, &transferPay_, &promptPay_, &claim_})
    if (attempt->unknown()) return attempt;
  return nullptr;
}

// Gives either the content to send or the message telling why not. The amount is checked first,
// then the tick, then the rules of the way itself, and the first failure is the one shown.
std::variant<Json, QString> ContributeScreen::_content(const QString& tab) {
  const std::optional<qint64> amount = parseAmount(amount_->text());
  if (!amount)
    return amountRefusedText(amount_->text(), zv::tr("Enter the amount to pay.", "Andika kiasi cha kulipa."));
  if (shieldChat_ && !ticked_ && shieldedWay(tab))
    return zv::tr("Tick \"I know this person\" first, or do not pay.",
                  "Weka tiki kwamba unamjua mtu huyu kwanza, au usilipe.");
  Json content = Json::object();
  if (isKey(tab, "wallet")) {
    const qint64 balance = walletBalance(*core_);
    // Caught here so the user learns how much is short: with 3000 in the wallet and 5000 typed,
    // the message asks for 2000 more. An amount equal to the balance passes.
    if (balance < *amount) {
      const QString has = tsh(balance), more = tsh(*amount - balance);
      return zv::tr("Your wallet has " + has + ". Top up " + more + " more, or pay from your phone.",
                    "Wallet yako ina " + has + ". Weka " + more + " zaidi, au lipa kutoka simu yako.");
    }
    // The name of the record's id differs by way: wallet and auto send it as "michango", direct
    // and prompt as "id".
    content["michango"] = id_;
    content["amount"] = *amount;
    return content;
  }
  if (isKey(tab, "direct")) {
    content["id"] = id_;
    content["amount"] = *amount;
    // The code is optional, so an empty text is sent as it is; only the spaces around it are
    // removed.
    content["reference"] = code_->text().trimmed();
    return content;
  }
  const QString from = from_->text();
  if (*amount < kMobileMinimum)
    return isKey(tab, "auto") ? zv::tr("Pay at least " + tsh(kMobileMinimum) + ".", "Lipa angalau " + tsh(kMobileMinimum) + ".")
                              : zv::tr("Payments by prompt start at " + tsh(kMobileMinimum) + ".",
                                       "Malipo kwa ombi yanaanzia " + tsh(kMobileMinimum) + ".");
  // The number is tested but sent as typed, without being brought into one format here.
  if (!isTzPhone(from)) return enterPhoneText();
  if (isKey(tab, "auto")) {
    content["amount"] = *amount;
    content["phone"] = from;
    content["michango"] = id_;
  } else {
    content["id"] = id_;
    content["amount"] = *amount;
    content["phone"] = from;
  }
  return content;
}

QCoro::Task<> ContributeScreen::_submitWays() {
  QPointer<ContributeScreen> self(this);
  LayerSend sending(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  // A payment whose end is not known is checked first, with what was sent then.
  MoneyAttempt* attempt = _unknownAttempt();
  // The pledge is handled only when no payment is left unknown; otherwise the check comes first
  // even on this tab. A failure from the server is thrown through to _submit.
  if (!attempt && isKey(tab_, "pledge")) {
    const std::optional<qint64> promise = parseAmount(pledge_->text());
    if (!promise) {
      _stop(amountRefusedText(pledge_->text(), zv::tr("Enter the amount you promise.", "Andika kiasi unachoahidi.")));
      co_return;
    }
    co_await core->michangoPledge(id, *promise);
    if (self && !self->_closed()) self->_done(zv::tr("Pledge saved. Asante!", "Ahadi imehifadhiwa. Asante!"));
    co_return;
  }
  Json content = Json::object();
  // For an earlier payment with an unknown end the content stays empty and the form is not
  // validated, so what is typed now cannot alter or block the check.
  if (!attempt) {
    std::variant<Json, QString> checked = _content(tab_);
    if (const QString* failure = std::get_if<QString>(&checked)) {
      _stop(*failure);
      co_return;
    }
    content = std::move(std::get<Json>(checked));
    // The pledge tab has already returned above, so each of the four paying keys yields an attempt
    // here and the pointer can be used.
    attempt = _attempt(tab_);
  }
  // While payMichango looks up an attempt, this lets the notice and the button follow its state.
  attempt->onChecking([self] {
    if (self && !self->_closed()) self->_redraw();
  });
  const MoneyReply sent = co_await payMichango(core, *attempt, std::move(content));
  if (!self || self->_closed()) co_return;
  // A payment the server took, or one whose end is not known, is no draft now; a prompt or a transfer
  // is then followed with the window free to close.
  if (sent.end != MoneyEnd::Refused) sending.went();
  self->_ended(attempt, sent);
}

// Turns the reply into what the user sees. Wallet payments and claims are over at once and close
// the page, while transfers and prompts still need the payer's PIN and go on to a follow loop.
void ContributeScreen::_ended(MoneyAttempt* attempt, const MoneyReply& sent) {
  if (sent.end == MoneyEnd::Refused) _stop(sent.message);
  // An end that is neither refused nor done sets no error; the redraw in _submit shows the notice
  // if the attempt is unknown.
  if (sent.end != MoneyEnd::Done) return;
  // Done: the money moved, or the payment started, even when the reply lacks parts of its record.
  const std::optional<qint64> typed = parseAmount(amount_->text());
  // Decided by the attempt and not by the current tab, since the payment just checked may have
  // been started from another one.
  if (attempt == &walletPay_) {
    _done(withAmountSent(request_ ? zv::tr("Paid from your wallet. Asante!", "Umelipa kutoka wallet. Asante!")
                                  : zv::tr("Contributed from your wallet. Asante!", "Umechangia kutoka wallet. Asante!"),
                         sent, typed));
  } else if (attempt == &claim_) {
    _done(withAmountSent(organiser_ ? zv::tr("Added. Asante!", "Imeongezwa. Asante!")
                                    : zv::tr("Sent to " + org_ + " to confirm", "Imetumwa kwa " + org_ + " athibitishe"),
                         sent, typed));
  } else if (attempt == &transferPay_) {
    const Json* found = member(sent.reply, "transfer");
    Json transfer = found && found->is_object() ? *found : Json::object();
    // A reply without a status is taken as just started. Left empty, it would not count as
    // waiting, the loop would have nothing to ask, and _followTransfer would report the money as
    // on its way.
    if (!has(transfer, "status")) transfer["status"] = "collecting";
    // Launched and not awaited, so _submit can finish and clear busy_ while the loop runs on.
    launch(_followTransfer(std::move(transfer)));
  } else {
    // The amount comes from what was sent, not from the field, which can hold something else by
    // now.
    const ChatCore::MichangoPayState state = core_->michangoPayOf(sent.reply);
    launch(_followPrompt(state.contributionId, state.status, state.reason, moneyAt(sent.content, "amount")));
  }
}

// Shows the PIN message at once, then waits for the loop and replaces the message with the
// outcome. following_ lets one loop run at a time and is cleared when the loop ends, even if the
// page has closed meanwhile.
QCoro::Task<> ContributeScreen::_followPrompt(QString contributionId, QString status, QString reason, qint64 amount) {
  if (following_ || _closed()) co_return;
  QPointer<ContributeScreen> self(this);
  following_ = true;
  result_ = checkYourPhone(static_cast<double>(amount));
  _redraw();
  auto follow = std::make_shared<PromptFollow>(this, std::move(contributionId), std::move(status), std::move(reason));
  const FollowEnd end = co_await followPayment(follow);
  if (!self) co_return;
  self->following_ = false;
  if (end == FollowEnd::Closed || self->_closed()) co_return;
  const QString title = _s(self->record_, "title");
  const QString money = tsh(amount);
  // Confirmed and failed are final answers. What remains is mostly a prompt still pending when the
  // loop's limit ran out, so it is reported as waiting and not as a failure.
  if (follow->status == QLatin1String("confirmed")) {
    self->result_ = Result{icons::check, Zv::ok(), zv::tr("Paid. Asante!", "Imelipwa. Asante!"),
                           zv::tr(money + " reached " + title + ".", money + " imefika " + title + "."), false};
  } else if (follow->status == QLatin1String("failed")) {
    // The server's own reason is preferred; the general one fills in when none came.
    const QString why = follow->reason.isEmpty()
                            ? zv::tr("The prompt was cancelled, timed out or the balance was too low.",
                                     "Ombi liliachwa, muda uliisha au salio halikutosha.")
                            : follow->reason;
    self->result_ = Result{icons::xmark, Zv::bad(), zv::tr("Payment not completed", "Malipo hayakukamilika"),
                           why + " " + nothingTaken(), false};
  } else {
    self->result_ = stillWaiting();
  }
  self->_redraw();
}

// Works like _followPrompt, with a transfer as its record. The total is shown next to the PIN
// message because the fees are charged on top of the amount.
QCoro::Task<> ContributeScreen::_followTransfer(Json transfer) {
  if (following_ || _closed()) co_return;
  QPointer<ContributeScreen> self(this);
  following_ = true;
  result_ = checkYourPhone(number(transfer, "total").value_or(0));
  _redraw();
  auto follow = std::make_shared<TransferFollow>(this, std::move(transfer));
  const FollowEnd end = co_await followPayment(follow);
  if (!self) co_return;
  self->following_ = false;
  if (end == FollowEnd::Closed || self->_closed()) co_return;
  // Not awaited, so the outcome appears without waiting for the refresh. It takes the core and the
  // id along and does not need the page.
  launch(refreshMichangoQuietly(self->core_, self->id_));
  // The reference points into follow, which this coroutine holds until it returns.
  const Json& last = follow->transfer;
  const QString status = _s(last, "status");
  if (status == QLatin1String("delivered")) {
    // This is the amount and not the total: the fees were paid by the sender but did not reach the
    // organiser.
    const QString money = tsh(number(last, "amount").value_or(0));
    self->result_ = Result{icons::check, Zv::ok(), zv::tr("Delivered. Asante!", "Imefika. Asante!"),
                           zv::tr(money + " reached " + self->org_ + ".", money + " imemfikia " + self->org_ + "."), false};
  } else if (status == QLatin1String("failed")) {
    // With no reason given, the text would begin with the joining space, which trimmed removes.
    self->result_ = Result{icons::xmark, Zv::bad(), zv::tr("Payment not completed", "Malipo hayakukamilika"),
                           (_s(last, "reason") + " " + nothingTaken()).trimmed(), false};
  } else if (status == QLatin1String("collecting")) {
    // Still collecting means the payer's money has not been confirmed, so nothing is claimed as
    // paid. The branch after this one covers "sending", where the money was collected but has not
    // arrived yet.
    self->result_ = stillWaiting();
  } else {
    self->result_ = Result{kPaperPlane, Zv::ok(), zv::tr("Paid. On the way", "Imelipwa. Iko njiani"),
                           zv::tr("Tovirex is sending it. The chat shows when it has arrived.",
                                  "Tovirex inaituma. Chat itaonyesha ikifika."),
                           false};
  }
  self->_redraw();
}

// Removing is the same call as pledging, with an amount of 0. On success the page closes with a
// notice; a failure stays on the form.
QCoro::Task<> ContributeScreen::_removePledge() {
  if (_closed()) co_return;
  QPointer<ContributeScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  QString failure;
  LayerSend sending(this);
  try {
    co_await core->michangoPledge(id, 0);
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self || self->_closed()) co_return;
  if (failure.isEmpty()) co_return self->_done(zv::tr("Pledge removed", "Ahadi imeondolewa"));
  self->errors_.setError(failure);
  self->_redraw();
}

// Returns when the page has closed, so a caller can refresh itself after the await. Without a
// context or a core nothing opens.
QCoro::Task<> openContributeScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId,
                                   std::optional<QString> mode) {
  if (!context || !core) co_return;
  // Made without a parent, then handed to the navigator or to the layer, whichever shows it.
  auto* page = new ContributeScreen(std::move(core), std::move(michangoId), std::move(mode));
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(page);
    co_return;
  }
  // No page stack here: the page shows over the window and closes with it.
  page->resize(460, 680);
  page->setMinimumSize(360, 520);
  QPointer<ContributeScreen> held(page);
  // The layer does not end by itself when the page is finished, so the signal is tied to closing
  // it.
  QObject::connect(page, &ZvPage::finished, page, [held] {
    if (held) ZvLayer::close(held.data());
  });
  co_await ZvLayer::show(context, page);
}

namespace {

// The chat's Michango message until its full card exists: an icon tile, the kind and the title.
class MichangoPayCard : public QWidget {
 public:
  MichangoPayCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QWidget* parent)
      : QWidget(parent), core_(std::move(core)), id_(std::move(id)), mine_(mine) {
    setObjectName("zvMichangoPayCard");
    setProperty("michango", id_);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
  }
  QSize sizeHint() const override { return {260, 56}; }

  void open() { launch(_open()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In the default 260 by 56 card the tile sits 10 from the top and spans 4 to 40 across. The
    // words start at 50 and are 206 wide, which leaves 4 free at the right.
    const QRectF tile(4, (height() - 36) / 2.0, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(mine_ ? QColor(255, 255, 255, 0x30) : Zv::active());
    p.drawRoundedRect(tile, 10, 10);
    paintIcon(p, tile, kHandHeart, 16, mine_ ? QColor(Qt::white) : Zv::gold());
    // The record is looked up at each paint, so an update is enough to show a change. Until it is
    // cached the card reads Michango with an empty title.
    const Json record = core_->michango().value(id_, Json::object());
    const bool request = _s(record, "kind") == QLatin1String("request");
    const QString kind = request ? zv::tr("Money request", "Ombi la pesa") : QStringLiteral("Michango");
    const QString title = _s(record, "title");
    const QColor ink = mine_ ? QColor(Qt::white) : Zv::text();
    const QRectF words(tile.right() + 10, 6, width() - tile.right() - 14, height() - 12);
    p.setPen(ink);
    p.setFont(zvFont(13, QFont::DemiBold));
    p.drawText(words, Qt::AlignLeft | Qt::AlignTop, p.fontMetrics().elidedText(kind, Qt::ElideRight, int(words.width())));
    QColor soft = ink;
    soft.setAlpha(mine_ ? 200 : 160);
    p.setPen(soft);
    p.setFont(zvFont(13));
    p.drawText(words, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
               p.fontMetrics().elidedText(oneLine(title), Qt::ElideRight, int(words.width())));
  }
  // The press is the card's own: the list around it must not start a hold or a swipe.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  // Only a left release inside the card opens it, so sliding off before letting go cancels the
  // tap.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
  }

 private:
  // Fetches the record when it is not cached, because ContributeScreen reads it once as it is
  // built. The core and the id are copied first, as the card can be deleted while the request
  // runs.
  QCoro::Task<> _open() {
    QPointer<MichangoPayCard> self(this);
    const std::shared_ptr<ChatCore> core = core_;
    const QString id = id_;
    if (!core->michango().contains(id)) {
      QString failure;
      try {
        co_await core->michangoGet(id);
      } catch (const ApiException& error) {
        failure = error.message();
      }
      // The card may have scrolled away or its chat closed during the fetch, and then there is
      // nothing to show a message or a page over.
      if (!self) co_return;
      if (!failure.isEmpty()) {
        _say(self.data(), failure);
        co_return;
      }
    }
    if (!self) co_return;
    co_await openContributeScreen(self.data(), core, id);
    // The await ends when the page closes; the record may have changed by then, so the card is
    // painted again.
    if (self) self->update();
  }

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool mine_;
};

}  // namespace

void useMichangoPayCard() {
  // The static is set up on the first call only, so calling this again does not register the card
  // twice.
  static const bool once = [] {
    registerMessageCard(QStringLiteral("michango"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
      const QString id = valueText(args.message.data, "id").value_or(QString());
      // Without an id or a core the card could neither find its record nor open it, so no widget
      // is made for the message.
      if (id.isEmpty() || !args.core) return nullptr;
      return new MichangoPayCard(args.core, id, args.mine, parent);
    });
    return true;
  }();
  (void)once;
}

}  // namespace zv
