/*
 * Shows the wallet page from one JSON record. WalletScreen::_load fetches it, stores it in record_
 * and calls rebuild, which drops the layout and lets _build lay the page out anew; nothing is
 * updated in place. The action buttons open other pages through _go, which loads again once the
 * page closes, so a changed balance shows without any message between pages. A failed load leaves
 * record_ as it was, and the text in error_ is drawn only while there is no record. The helpers in
 * the inner namespace turn missing or wrongly typed fields into empty values, and useWalletScreens
 * lets other parts of the program open the wallet and the top-up page.
 */
#include "ui/money/wallet_screens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "net/api.h"
#include "net/json_values.h"
#include "base/async.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "base/share_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/money/money_screens.h"
#include "ui/money/my_qr_screen.h"
#include "ui/money/statement_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace wallet_screen_local {

// One row of the table that walletEntryLook searches. Both titles are kept as plain C strings so
// that the table can be constexpr, and the language is picked at each lookup, so a rebuild after a
// language change gives the new titles.
struct WalletKind {
  const char* kind;
  ZvIcon icon;
  // The direction the row is drawn with. For a kind in the table this decides alone, whatever the
  // sign of the entry's amount.
  bool incoming;
  const char* english;
  const char* swahili;
};

constexpr ZvIcon kWalletPlus{0x2b};
constexpr ZvIcon kWalletTrayOut{0xe09a};
constexpr ZvIcon kWalletTurnBack{0xf2ea};
constexpr ZvIcon kWalletPlane{0xf1d8, true};
constexpr ZvIcon kWalletArrowDown{0xf063};
constexpr ZvIcon kWalletHandMoney{0xf4c0};
constexpr ZvIcon kWalletGift{0xf06b};
constexpr ZvIcon kWalletBag{0xf290};
constexpr ZvIcon kWalletShop{0xf54e};
constexpr ZvIcon kWalletBook{0xf02d};
constexpr ZvIcon kWalletCircle{0xf111, true};
constexpr ZvIcon kWalletHourglass{0xf252, true};
constexpr ZvIcon kWalletQr{0xf029};
constexpr ZvIcon kWalletShare{0xf1e0};
constexpr ZvIcon kWalletDocument{0xf15c, true};
constexpr ZvIcon kWalletReload{0xf2f9};

// The first matching row wins, so a kind should stand here once. Two sides of one movement have
// separate kinds with opposite directions: "shop_refund" is money going out and "shop_back" is
// money coming in, though both use the same icon.
constexpr WalletKind kWalletKinds[] = {
    {"topup", kWalletPlus, true, "Top up", "Kuweka pesa"},
    {"withdraw", kWalletTrayOut, false, "Withdrawn to your phone", "Imetolewa kwenda simu yako"},
    {"withdraw_back", kWalletTurnBack, true, "Withdrawal not sent, money back", "Haikutumwa, pesa imerudi"},
    {"send", kWalletPlane, false, "Sent", "Imetumwa"},
    {"receive", kWalletArrowDown, true, "Received", "Imepokelewa"},
    {"michango", kWalletHandMoney, false, "Michango", "Michango"},
    {"michango_in", kWalletHandMoney, true, "Contribution received", "Mchango umepokelewa"},
    {"request", kWalletHandMoney, false, "Paid a request", "Umelipa ombi"},
    {"request_in", kWalletHandMoney, true, "Request paid", "Ombi limelipwa"},
    {"bonus", kWalletGift, true, "Invite reward", "Zawadi ya mwaliko"},
    {"shop", kWalletBag, false, "Paid for an order", "Umelipia oda"},
    {"shop_in", kWalletShop, true, "Money from an order", "Pesa ya oda"},
    {"shop_refund", kWalletTurnBack, false, "Order cancelled, money given back", "Oda imefutwa, pesa imerudishwa"},
    {"shop_back", kWalletTurnBack, true, "Order cancelled, money back", "Oda imefutwa, pesa imerudi"},
    {"debt", kWalletBook, false, "Paid a debt", "Umelipa deni"},
    {"debt_in", kWalletBook, true, "A debt was paid to you", "Deni limelipwa kwako"},
};

// A missing value becomes an empty string, which the callers treat as nothing to show.
QString walletText(const Json& record, std::string_view key) { return valueText(record, key).value_or(QString()); }

// Copies the objects of an array member in their order. A missing member or one that is not an
// array gives an empty list, and items that are not objects are skipped, so callers can look up
// members in each item without checking its type.
std::vector<Json> walletList(const Json& record, std::string_view key) {
  std::vector<Json> out;
  const Json* list = member(record, key);
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list)
    if (item.is_object()) out.push_back(item);
  return out;
}

// Only a string under "at" counts as a time; anything else gives nullopt, which is handed on to
// _when as it is.
std::optional<QString> walletTime(const Json& record) {
  const Json* at = member(record, "at");
  if (!at || !at->is_string()) return std::nullopt;
  return QString::fromStdString(at->get<std::string>());
}

// One of the three actions: the icon above the label; a disabled one is drawn faint and takes no click.
class WalletAction : public ZvPressable {
 public:
  WalletAction(ZvIcon icon, QString label, bool primary, Action onTap, QWidget* parent)
      : ZvPressable(std::move(onTap), parent), icon_(icon), label_(std::move(label)), primary_(primary) {
    // The height leaves room for the fixed bands in paintEvent: the box is 72 high after its
    // inset, the icon takes 10 to 36 and the label 40 to 64. Change these numbers together.
    setMinimumHeight(74);
    setCursor(Qt::PointingHandCursor);
    setText(label_);
    // The label is painted by hand, so assistive tools get it from the accessible name.
    setAccessibleName(label_);
  }
  // Sets the enabled state and the cursor together, then asks for a repaint because paintEvent
  // reads isEnabled() for the opacity.
  void setAvailable(bool available) {
    setEnabled(available);
    setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    // The inset of one pixel keeps the border and its smoothed edge inside the widget, where they
    // are not cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The primary action is a filled shape without an outline; the others get the surface colour
    // with a thin border. The ink below follows the same choice, so the text stands out on either
    // background.
    p.setPen(primary_ ? Qt::NoPen : QPen(Zv::border(), 1));
    if (primary_)
      p.setBrush(Zv::brand().over(box));
    else
      p.setBrush(Zv::surface());
    p.drawRoundedRect(box, 14, 14);
    const QColor ink = primary_ ? Zv::onBrand() : Zv::text();
    p.setPen(ink);
    p.setFont(iconFont(icon_, 18));
    p.drawText(QRectF(box.left(), box.top() + 10, box.width(), 26), Qt::AlignCenter, icon_.text());
    p.setFont(zvFont(13, QFont::DemiBold));
    p.drawText(QRectF(box.left() + 4, box.top() + 40, box.width() - 8, 24), Qt::AlignCenter, label_);
  }

 private:
  ZvIcon icon_;
  QString label_;
  bool primary_;
};

// Makes a bordered box and returns it without a layout; the caller adds one. The style is bound to
// the object name, so labels and buttons inside the card do not take on its background and border.
// The name must therefore work as a style sheet id, without spaces or dots.
QWidget* walletCard(const char* name, QWidget* parent) {
  auto* card = new QWidget(parent);
  card->setObjectName(QString::fromLatin1(name));
  // A plain widget needs this attribute for the background of a style sheet to be painted
  // reliably.
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                          .arg(QString::fromLatin1(name), Zv::surface().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
  return card;
}

}  // namespace wallet_screen_local
using namespace wallet_screen_local;

// Searches the table from the top and translates the title of the row found. The amount matters
// only when no row matches: an unknown kind with amount 500 is drawn as incoming, with 0 or -500
// as outgoing.
WalletEntryLook walletEntryLook(const QString& kind, qint64 amount) {
  for (const WalletKind& known : kWalletKinds)
    if (kind == QLatin1String(known.kind))
      return {known.icon, known.incoming, zv::tr(known.english, known.swahili)};
  return {kWalletCircle, amount > 0, kind};
}

// Empty parts are dropped before joining, so an entry without a note shows who and the time with
// one separator between them, not two.
QString walletEntrySubtitle(const Json& entry) {
  QStringList parts;
  for (const QString& part : {walletText(entry, "who"), walletText(entry, "note"), _when(walletTime(entry))})
    if (!part.isEmpty()) parts << part;
  return parts.join(QStringLiteral(" · "));
}

// The id is percent-encoded so that it stays one query value: "a&b" becomes "a%26b" and does not
// start a second parameter. The base is put in front unchanged, so it should come without a slash
// at its end.
QString walletInviteLink(const QString& base, const QString& userId) {
  return base + QStringLiteral("/register?ref=") + QString::fromLatin1(QUrl::toPercentEncoding(userId));
}

// The page is built before the load starts, so the spinner is on screen while the request runs.
WalletScreen::WalletScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvWalletScreen");
  setAutoFillBackground(true);
  // The page must be able to take the keyboard focus itself, or F5 would not reach keyPressEvent
  // when no child has the focus.
  setFocusPolicy(Qt::StrongFocus);
  _build();
  launch(_load());
}

// _build adds everything from the start, so the old layout has to go first; otherwise the page
// would get its contents twice.
void WalletScreen::rebuild() {
  dropLayout(this);
  _build();
}

// F5 loads again in every state of the page. After a first load that failed it is the way to try
// again here, because the reload button is built only once there is a record. Other keys go on to
// the base page.
void WalletScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// Draws one of three states: a spinner while there is neither a record nor an error, the error
// text when the first load failed, or the full wallet. The callbacks made here and in addRecord
// hold a QPointer and check it, so a click that arrives after the page is gone does nothing.
void WalletScreen::_build() {
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<WalletScreen> self(this);
  auto* bar = new PageBar(QStringLiteral("Wallet"), this, PageBarLook().withMargins({12, 10, 12, 10}));
  if (record_) {
    auto* reload = new ToolButton(kWalletReload, zv::tr("Refresh (F5)", "Onyesha upya (F5)"), [self] {
      if (self) launch(self->_load());
    }, 16, Zv::text(), bar);
    reload->setObjectName("zvWalletReload");
    bar->addAction(reload);
  }
  column->addWidget(bar);

  if (!record_) {
    auto* waiting = new QWidget(this);
    auto* middle = new QVBoxLayout(waiting);
    middle->addStretch();
    if (error_.isEmpty()) {
      middle->addWidget(new ZvSpinner(40, 30, 3, waiting), 0, Qt::AlignHCenter);
    } else {
      QLabel* text = zvNamedLabel(error_, zvFont(14), Zv::muted(), waiting, "zvWalletError");
      text->setAlignment(Qt::AlignCenter);
      middle->addWidget(text);
    }
    middle->addStretch();
    column->addWidget(waiting, 1);
    return;
  }
  auto* page = new QWidget;
  auto* body = new QVBoxLayout(page);
  body->setContentsMargins(16, 6, 16, 24);
  body->setSpacing(12);
  addRecord(body, *record_);
  body->addStretch();
  auto* outer = new QWidget;
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  // The content stops growing at 620 pixels, so on a wide window the rows stay readable instead of
  // stretching from edge to edge.
  page->setMaximumWidth(620);
  centre->addWidget(page);
  column->addWidget(zvScrollArea(outer, this), 1);
}

// Adds the parts from top to bottom: balance card, actions, money on the way, invite box and
// history. Sections whose data is missing are left out, except the history, which then says that
// it is empty.
void WalletScreen::addRecord(QVBoxLayout* body, const Json& record) {
  QPointer<WalletScreen> self(this);
  const qint64 balance = moneyAt(record, "balance");
  QWidget* card = walletCard("zvWalletBalanceCard", this);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(18, 16, 18, 16);
  cardColumn->setSpacing(4);
  cardColumn->addWidget(zvNamedLabel(zv::tr("Balance", "Salio"), zvFont(13), Zv::muted(), card));
  cardColumn->addWidget(zvNamedLabel(tsh(balance), zvFont(30, QFont::Black), Zv::text(), card, "zvWalletBalance"));
  const Json* test = member(record, "test");
  // The badge needs a real JSON true; a number 1 or the text "true" does not show it.
  if (test && test->is_boolean() && test->get<bool>())
    cardColumn->addWidget(zvNamedLabel(zv::tr("Test mode, no real money", "Majaribio, si pesa halisi"),
                                       zvFont(12, QFont::DemiBold), Zv::gold(), card, "zvWalletTestBadge"));
  body->addWidget(card);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(10);
  auto* topUp = new WalletAction(kWalletPlus, zv::tr("Top up", "Weka pesa"), true, [self] {
    if (self) self->openTopUp();
  }, this);
  topUp->setObjectName("zvWalletTopUp");
  auto* withdraw = new WalletAction(kWalletTrayOut, zv::tr("Withdraw", "Toa pesa"), false, [self] {
    if (self) self->openWithdraw();
  }, this);
  withdraw->setObjectName("zvWalletWithdraw");
  // With nothing in the wallet the button is faint and takes no click. openWithdraw checks the
  // balance again for calls that do not come from this button.
  withdraw->setAvailable(balance > 0);
  auto* qr = new WalletAction(kWalletQr, zv::tr("My QR code", "QR code yangu"), false, [self] {
    if (self) self->openMyQr();
  }, this);
  qr->setObjectName("zvWalletMyQr");
  for (WalletAction* action : {topUp, withdraw, qr}) actions->addWidget(action, 1);
  body->addLayout(actions);
  body->addWidget(zvNamedLabel(zv::tr("Pay Michango, money requests and people on Zelvoran with one tap, no prompt. "
                                      "Withdraw to your own number any time.",
                                      "Lipa Michango, maombi ya pesa na watu kwenye Zelvoran kwa kubonyeza mara moja, "
                                      "bila PIN. Toa pesa kwenda namba yako wakati wowote."),
                               zvFont(12.5), Zv::muted(), this, "zvWalletLine"));

  const std::vector<Json> pending = walletList(record, "pending");
  // Without pending items the heading is left out too, so no empty section appears.
  if (!pending.empty()) {
    body->addWidget(zvNamedLabel(zv::tr("On the way", "Iko njiani"), zvFont(15, QFont::Bold), Zv::text(), this,
                                 "zvWalletPendingHeading"));
    for (const Json& item : pending) {
      // Only "topup" is told apart here; an item of any other kind is shown as a withdrawal on its
      // way.
      const bool topUpKind = walletText(item, "kind") == QLatin1String("topup");
      QWidget* row = topUpKind ? _moneyRow(kWalletHourglass, true, zv::tr("Top up waiting for your PIN", "Inasubiri PIN yako"),
                                           _when(walletTime(item)), moneyAt(item, "amount"), this)
                               : _moneyRow(kWalletPlane, false,
                                           zv::tr("Withdrawal on its way", "Pesa inakuja kwenye simu yako"),
                                           _when(walletTime(item)), moneyAt(item, "amount"), this);
      // Marks the row as pending; history rows get "zvHistory" instead, so the two can be told
      // apart though _moneyRow makes both.
      row->setProperty("zvPending", true);
      body->addWidget(row);
    }
  }

  // The invite box appears only when the record carries an object under "invite"; null or a
  // missing member leaves it out.
  if (const Json* invite = member(record, "invite"); invite && invite->is_object()) {
    QWidget* box = walletCard("zvWalletInvite", this);
    auto* inviteColumn = new QVBoxLayout(box);
    inviteColumn->setContentsMargins(16, 14, 16, 12);
    inviteColumn->setSpacing(6);
    auto* head = new QHBoxLayout;
    QLabel* gift = zvNamedLabel(kWalletGift.text(), iconFont(kWalletGift, 16), Zv::gold(), box);
    gift->setWordWrap(false);
    head->addWidget(gift);
    const QString reward = tsh(moneyAt(*invite, "reward"));
    head->addWidget(zvNamedLabel(zv::tr("Invite friends, earn ", "Alika marafiki, pata ") + reward,
                                 zvFont(14, QFont::Bold), Zv::text(), box, "zvWalletInviteTitle"),
                    1);
    inviteColumn->addLayout(head);
    const QString least = tsh(moneyAt(*invite, "min_topup"));
    inviteColumn->addWidget(zvNamedLabel(zv::tr("When someone joins through your link and tops up " + least +
                                                    " or more, the reward comes into your wallet.",
                                                "Mtu akijiunga kupitia link yako na akaweka " + least +
                                                    " au zaidi, zawadi inaingia kwenye wallet yako."),
                                         zvFont(12.5), Zv::muted(), box));
    // A missing or null count reads as "0", so the line below always has a number or text after
    // "Joined:".
    const Json* joinedValue = member(*invite, "joined");
    const QString joined = joinedValue && !joinedValue->is_null() ? valueText(*joinedValue).value_or(QStringLiteral("0"))
                                                                   : QStringLiteral("0");
    const QString earned = tsh(moneyAt(*invite, "earned"));
    inviteColumn->addWidget(zvNamedLabel(
        zv::tr("Joined: " + joined + " · Earned: " + earned, "Waliojiunga: " + joined + " · Umepata: " + earned),
        zvFont(12.5, QFont::DemiBold), Zv::text(), box, "zvWalletInviteCounts"));
    auto* share = new ZvWindowButton(zv::tr("Share my link", "Tuma link yangu"), [self] {
      if (self) self->shareInvite();
    }, ZvWindowButton::Kind::Plain, kWalletShare, box);
    share->setObjectName("zvWalletShareLink");
    inviteColumn->addWidget(share);
    body->addWidget(box);
  }

  auto* historyHead = new QHBoxLayout;
  // The stretch factor gives the heading all spare width and pushes the statement button to the
  // right edge.
  historyHead->addWidget(zvNamedLabel(zv::tr("History", "Historia"), zvFont(15, QFont::Bold), Zv::text(), this), 1);
  auto* statement = new ZvWindowButton(zv::tr("Statement", "Taarifa ya malipo"), [self] {
    if (self) self->openStatement();
  }, ZvWindowButton::Kind::Plain, kWalletDocument, this);
  statement->setObjectName("zvWalletStatement");
  historyHead->addWidget(statement);
  body->addLayout(historyHead);
  const std::vector<Json> entries = walletList(record, "entries");
  // The heading and the statement button are already in place, so the statement can be opened with
  // an empty history. This return ends the method: a section added below the history must also be
  // thought of for this case.
  if (entries.empty()) {
    body->addWidget(zvNamedLabel(zv::tr("Nothing yet. Top up to start.", "Bado hakuna kitu. Weka pesa kuanza."),
                                 zvFont(13), Zv::muted(), this, "zvWalletNothing"));
    return;
  }
  // Entries keep the order of the record; nothing is sorted here.
  for (const Json& entry : entries) {
    const qint64 amount = moneyAt(entry, "amount");
    const WalletEntryLook look = walletEntryLook(walletText(entry, "kind"), amount);
    QWidget* row = _moneyRow(look.icon, look.incoming, look.title, walletEntrySubtitle(entry), amount, this);
    row->setProperty("zvHistory", true);
    body->addWidget(row);
  }
}

// Fetches the wallet and redraws the page, whether the request worked or not. The page may be
// closed and deleted while the request is out, so after the wait members are touched only through
// self, and the core is held by its own pointer to stay alive until the end.
QCoro::Task<> WalletScreen::_load() {
  QPointer<WalletScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  loading_ = true;
  std::optional<Json> record;
  QString failure;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("wallet"));
    const Json* found = member(reply, "wallet");
    // A reply without a wallet object is turned into the same exception type as a failed request,
    // so both end in the catch below and give the page a text to show.
    if (!found || !found->is_object()) throw ApiException::unreadable(200);
    record = *found;
    // The balance goes into the profile even when the page has closed meanwhile.
    keepBalance(*core, *record, "balance");
  } catch (const ApiException& error) {
    failure = error.message();
  }
  // Must come before any use of self: the page may be deleted, or finished but still in memory.
  if (!self || self->isFinished()) co_return;
  self->loading_ = false;
  // Success replaces the record and clears an older error. Failure changes only the error text, so
  // a wallet already on screen stays there.
  if (record) {
    self->record_ = std::move(record);
    self->error_.clear();
  } else {
    self->error_ = failure;
  }
  self->rebuild();
}

// The page passed in is new and has no parent; openSubScreen takes it from here. The load is
// skipped when this page was closed while the other one was open.
QCoro::Task<> WalletScreen::_go(ZvPage* page) {
  QPointer<WalletScreen> self(this);
  co_await openSubScreen(this, page);
  if (self && !self->isFinished()) co_await self->_load();
}

void WalletScreen::openTopUp() { launch(_go(new TopUpScreen(core_, 0))); }

// Needs a loaded record with a balance above 0. When the record has no limits object, an empty one
// is passed, and the withdraw page then asks the server for its fee quote instead of working it
// out itself.
void WalletScreen::openWithdraw() {
  if (!record_ || moneyAt(*record_, "balance") <= 0) return;
  const Json* limits = member(*record_, "limits");
  launch(_go(new WithdrawScreen(core_, limits && limits->is_object() ? *limits : Json::object())));
}

void WalletScreen::openMyQr() { launch(_go(new MyQrScreen(core_))); }

void WalletScreen::openStatement() { launch(_go(new WalletStatementScreen(core_))); }

// Builds the invite text in the current language with the link at its end, so the link is not run
// together with following words.
void WalletScreen::shareInvite() {
  const QString link = walletInviteLink(core_->api().base(), core_->userId());
  const QString message = zv::tr("Hi! I use Zelvoran for safe, private chats. Join me: ",
                                 "Habari! Ninatumia Zelvoran kuwasiliana kwa usalama. Jiunge nami: ") +
                          link;
  // The desktop has no share sheet: the message goes to the clipboard.
  shareText(message);
  // The notice is shown only while the page is visible; the text is shared either way.
  if (isVisible()) _say(this, zv::tr("Link copied", "Link imekopiwa"));
}

// Sets the functions that open the wallet and the top-up page from elsewhere. Each takes its
// arguments by value, so they live in the coroutine while the opened page is waited for, and each
// gives an empty QVariant when there is no core.
void useWalletScreens() {
  setNeighbour(neighbour::wallet, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new WalletScreen(std::move(args.core)));
  });
  setNeighbour(neighbour::topUp, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    Navigator* nav = Navigator::of(context);
    if (!nav) co_return QVariant();
    // A missing "need" reads as 0, which the top-up page takes as no particular amount.
    const qint64 need = args.extra.value(QStringLiteral("need")).toLongLong();
    // The caller waits until the page closes and receives the result it was closed with.
    co_return co_await nav->push(new TopUpScreen(std::move(args.core), need));
  });
}

}  // namespace zv
