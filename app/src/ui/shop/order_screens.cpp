/*
 * Shows one order on three pages: the order with the buttons its role and status allow, a star
 * rating for its shop, and a receipt to share. The order page draws from the record the core has
 * cached, asks the server for a fresh one, and rebuilds itself after a load, a step or a rating.
 * The rating and receipt pages work on a copy of the record taken when they open; a saved rating
 * goes back into the core's cache, where the order page finds it. Work that waits holds a guarded
 * pointer to its page and tests it before touching the page again, since the page can close
 * meanwhile.
 */
#include "ui/shop/order_screens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStaticText>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <limits>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "base/dates.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/shop_cart.h"
#include "base/text_cut.h"
#include "ui/kit/assets.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"
#include "zv/platform/channel.h"
#include "ui/shop/order_parts.h"
#include "ui/shop/shop_parts.h"

namespace zv {
namespace {

// Caps the cancel reason twice: the field is limited while typing, and the trimmed text is cut to
// this many code points before it is sent.
constexpr int kReasonMax = 200;
constexpr int kShareWaitMs = 3000;
const QColor kOrderAmber(0xFB, 0xBF, 0x24);


// The statuses from which a seller can still finish or cancel. An ended order, or a status unknown
// here, gives false and so gets neither button.
bool openStatus(const QString& status) {
  return status == u"new" || status == u"paid" || status == u"sent";
}

// The title label is handed out only when asked for: the order page keeps it to change the number
// on a redraw, while the other pages pass null because their title is fixed.
QWidget* orderBar(ZvPage* page, QLabel** title, const QString& text) {
  auto* bar = new PageBar(text, page);
  if (title) *title = bar->title();
  return bar;
}

QScrollArea* orderScroll(QWidget* content, QWidget* parent) {
  auto* scroll = zvScrollArea(content, parent);
  scroll->setWidgetResizable(true);
  return scroll;
}

void collectTexts(const QWidget* root, QStringList& out) {
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    // isHidden asks about the label's own state, so a label still counts when only a parent is out
    // of sight. Labels named zvIcon are skipped, so an icon added to a page needs that name to
    // stay out of its texts.
    if (!label->isHidden() && !label->text().isEmpty() && label->objectName() != QLatin1String("zvIcon"))
      out.push_back(label->text());
  }
}

}  // namespace

// A missing value reads as an empty string, which lets callers compare a status or role without
// testing for the key first.
QString orderText(const Json& record, std::string_view key) { return valueText(record, key).value_or(QString()); }

// The order of the tests matters: at() is reached only for an object that holds the key.
bool orderHasKey(const Json& record, std::string_view key) {
  return record.is_object() && record.contains(std::string(key)) && !record.at(std::string(key)).is_null();
}

// The pointer leads into the core's own container and may not outlive a change to it, so callers
// copy the record before they wait for anything.
const Json* cachedOrder(const ChatCore& core, const QString& id) {
  const auto at = core.orders().constFind(id);
  return at == core.orders().cend() ? nullptr : &*at;
}

// Accepts a null widget, and can itself return null when the app has no navigator either; callers
// test the result before pushing a page.
Navigator* orderNavigator(QWidget* widget) {
  Navigator* navigator = widget ? Navigator::of(widget) : nullptr;
  return navigator ? navigator : appNavigator();
}

// Hands out copies, so the list stays good whatever happens to the order. Entries that are not
// objects are dropped, and callers can read each item without checking its kind.
std::vector<Json> orderItems(const Json& order) {
  std::vector<Json> out;
  if (!order.is_object()) return out;
  const auto at = order.find("items");
  if (at == order.end() || !at->is_array()) return out;
  for (const Json& item : *at)
    if (item.is_object()) out.push_back(item);
  return out;
}

// ---- reading a record

QString orderStatusText(const Json& order) {
  const QString status = orderText(order, "status");
  // Only this status reads differently by role: the seller sees work to do, the buyer sees that
  // the shop has yet to act.
  if (status == u"new")
    return orderText(order, "role") == u"seller" ? zv::tr("New order", "Oda mpya") : zv::tr("Waiting for the shop", "Inasubiri duka");
  if (status == u"paid") return zv::tr("Paid", "Imelipwa");
  if (status == u"sent") return zv::tr("On its way", "Iko njiani");
  if (status == u"finished") return zv::tr("Finished", "Imekamilika");
  if (status == u"cancelled") return zv::tr("Cancelled", "Imeghairiwa");
  // A status unknown here is shown in the record's own word, so the chip and the receipt are not
  // left blank.
  return status;
}

QString orderPayText(const Json& order) {
  if (orderText(order, "method") == u"wallet") {
    // Only a true boolean counts as refunded; the number 1 or the text "true" still reads as paid
    // from the wallet.
    const Json* refunded = order.is_object() && order.contains("refunded") ? &order.at("refunded") : nullptr;
    if (refunded && refunded->is_boolean() && refunded->get<bool>())
      return zv::tr("Money back in the wallet", "Pesa imerudi kwenye wallet");
    return zv::tr("Paid from the wallet", "Imelipwa kutoka wallet");
  }
  // Everything but the wallet, a missing method included, is treated as payment on delivery. The
  // status then tells whether money changed hands: finished means paid, cancelled means not paid,
  // and the rest are still to pay.
  const QString status = orderText(order, "status");
  if (status == u"finished") return zv::tr("Paid on delivery", "Imelipwa wakati wa kupokea");
  if (status == u"cancelled") return zv::tr("Not paid", "Haikulipwa");
  return zv::tr("Pay on delivery", "Lipa unapopokea");
}

ZvIcon _stepIcon(const QString& status) {
  if (status == u"new") return kOrderClock;
  if (status == u"paid") return kOrderPaid;
  if (status == u"sent") return kOrderTruck;
  if (status == u"finished") return kOrderFlag;
  if (status == u"cancelled") return kOrderBan;
  return kOrderCircle;
}

// Quantity first, as in "2 x Soap". The order page and both forms of the receipt use it, so an
// item reads the same in each.
QString orderItemText(const Json& item) {
  return orderText(item, "qty") + QStringLiteral(" x ") + orderText(item, "name");
}

QDateTime orderTime(const Json& order) {
  const QString text = orderText(order, "created_at");
  if (text.isEmpty()) return {};
  // Read with fractions of a second first, then without. Text that fits neither gives an invalid
  // time, and the pages leave out their time line for it.
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
  return time.isValid() ? time.toLocalTime() : QDateTime();
}

namespace {


// A price or quantity beyond what a cart holds counts as none: the line then shows no amount.
qint64 lineAmount(const Json& item) {
  // If either figure is missing or out of range the product is 0: a price of 1500 with a quantity
  // of 3 gives 4500, and with no quantity gives 0.
  return amountIn(item, "price").value_or(0) * amountIn(item, "qty", kCartLineMax).value_or(0);
}

// An order's total or fee: never below 0, so the seller's share (total less fee) cannot overflow.
qint64 orderMoney(const Json& order, std::string_view key) {
  // The upper limit is the largest qint64, so large totals are kept; a missing or unusable figure
  // reads as 0, which also hides the fee lines.
  return amountIn(order, key, std::numeric_limits<qint64>::max()).value_or(0);
}

// Shared by line and pair. Bold enlarges both sides and is used for the total; otherwise the label
// is muted and the value a little heavier.
QWidget* labelRow(const QString& label, const QString& value, bool bold, bool wrap, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  const QFont font = bold ? zvFont(15.5, QFont::ExtraBold) : zvFont(14);
  QLabel* left = zvTextLabel(label, font, bold ? Zv::screenText() : Zv::muted(), row, wrap);
  QLabel* right = zvTextLabel(value, bold ? font : zvFont(14, QFont::DemiBold), Zv::screenText(), row, wrap);
  right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Without wrapping the label keeps its own width and the value takes the rest. With wrapping
  // both sides share the row evenly, so a long label cannot squeeze the value out.
  layout->addWidget(left, wrap ? 1 : 0);
  layout->addWidget(right, 1);
  return row;
}

}  // namespace

// The row of the order page: neither side wraps.
QWidget* line(const QString& label, const QString& value, bool bold, QWidget* parent) {
  return labelRow(label, value, bold, false, parent);
}

// The row of the receipt: both sides wrap, so long shop, customer and item names run onto more
// lines.
QWidget* pair(const QString& label, const QString& value, bool bold, QWidget* parent) {
  return labelRow(label, value, bold, true, parent);
}

// ---- the order screen

OrderScreen::OrderScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvOrderScreen");
  auto* column = flushColumn(this);
  column->addWidget(orderBar(this, &title_, QString()));
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);
  // Needs title_ and stack_ in place. It shows the cached record at once, or a spinner when there
  // is none, so the page has content before the server answers.
  redraw();
  launch(_load());
}

QString OrderScreen::title() const { return title_ ? title_->text() : QString(); }

QStringList OrderScreen::buttonTexts() const {
  QStringList out;
  for (const auto& button : buttons_)
    if (button) out.push_back(button->text());
  return out;
}

// A button can be blocked in two ways, matching setBusy: a brand button is marked busy, others are
// disabled. Both are asked here, and a text that is not on show gives false.
bool OrderScreen::buttonEnabled(const QString& text) const {
  for (const auto& button : buttons_)
    if (button && button->text() == text) return button->isEnabled() && !button->busy();
  return false;
}

// True means a button with this text was found, not that its action ran: the step and cancel
// handlers do nothing while busy_ is set.
bool OrderScreen::press(const QString& text) {
  for (const auto& button : buttons_)
    if (button && button->text() == text) {
      button->click();
      return true;
    }
  return false;
}

QStringList OrderScreen::texts() const {
  QStringList out;
  if (body_) collectTexts(body_, out);
  return out;
}

void OrderScreen::rebuild() { redraw(); }

QCoro::Task<> OrderScreen::_load() {
  QPointer<OrderScreen> self(this);
  // The core and the id are copied before the wait, so the request does not depend on a page that
  // may be deleted while it runs.
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  bool got = false;
  try {
    co_await core->orderGet(id);
    got = true;
  } catch (const std::exception&) {
    // What is cached stays on show.
  }
  // The reply itself is not used; redraw reads the record from the cache again. After a failure
  // nothing is rebuilt, so what is on show stays as it was.
  if (got && self && !self->isFinished()) self->redraw();
}

// Blocks the buttons that change the order while a step is under way. The receipt and rating
// buttons are neither brand buttons nor marked zvBusyGuard, so they stay usable.
void OrderScreen::setBusy(bool busy) {
  busy_ = busy;
  for (const auto& button : buttons_) {
    if (!button) continue;
    if (qobject_cast<BrandButton*>(button.data()))
      button->setBusy(busy);
    else if (button->property("zvBusyGuard").toBool())
      button->setEnabled(!busy);
  }
}

void OrderScreen::redraw() {
  // Emptied before the old page goes, so a lookup by text cannot find a button that is about to be
  // deleted.
  buttons_.clear();
  while (stack_->count()) {
    QWidget* old = stack_->widget(0);
    // Taking a page out of the stack does not delete it, and it remains a child of the stack; that
    // is why it is hidden and deleted here as well.
    stack_->removeWidget(old);
    old->hide();
    // Deletion waits for the event loop, so a redraw reached while a button of the old page is
    // still handling its click does not destroy that button under it.
    old->deleteLater();
  }
  // Stays null while the spinner is shown, and texts() then returns an empty list.
  body_ = nullptr;
  const Json* held = core_ ? cachedOrder(*core_, id_) : nullptr;
  if (!held) {
    title_->setText(zv::tr("Order", "Oda"));
    auto* waiting = new QWidget(stack_);
    auto* centre = new QVBoxLayout(waiting);
    centre->addWidget(new ZvSpinner(40, 30, 3, waiting), 0, Qt::AlignCenter);
    stack_->addWidget(waiting);
    return;
  }
  // Copied so that building the page does not lean on a pointer into the core's cache.
  const Json order = *held;
  const QString status = orderText(order, "status");
  const bool seller = orderText(order, "role") == u"seller";
  const Json shop = _m(order, "shop");
  const Json buyer = _m(order, "buyer");
  title_->setText(zv::tr("Order #", "Oda #") + orderText(order, "number"));

  auto* content = new QWidget;
  body_ = content;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 8, 18, 24);
  column->setSpacing(8);

  auto* head = new QWidget(content);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  QString other = seller ? orderText(buyer, "name") : orderText(shop, "name");
  if (seller && other.isEmpty()) other = zv::tr("Deleted account", "Akaunti iliyofutwa");
  QLabel* name = zvTextLabel(other, zvFont(18, QFont::ExtraBold), Zv::screenText(), head);
  name->setObjectName("zvOrderParty");
  who->addWidget(name);
  const QDateTime made = orderTime(order);
  if (made.isValid()) {
    // Both times are local before their dates are compared, so "today" means the user's own day.
    // An order made today shows only the clock; an older one shows its day, a comma and the clock.
    const QDateTime now = appTime().wallNow().toLocalTime();
    const QString when = made.date() == now.date() ? clock(made) : dayLabel(made, now) + QStringLiteral(", ") + clock(made);
    QLabel* time = zvTextLabel(when, zvFont(12.5), Zv::muted(), head, false);
    time->setObjectName("zvOrderTime");
    who->addWidget(time);
  }
  headRow->addLayout(who, 1);
  auto* chip = new TintBox(Zv::surface2(), 12, head);
  auto* chipRow = new QHBoxLayout(chip);
  chipRow->setContentsMargins(10, 5, 10, 5);
  chipRow->setSpacing(6);
  // New, sent and unknown statuses keep the muted colour; only a cancelled, paid or finished order
  // stands out.
  QColor chipColour = Zv::muted();
  if (status == u"cancelled") chipColour = Zv::bad();
  else if (status == u"paid" || status == u"finished") chipColour = Zv::ok();
  QLabel* chipIcon = shopIcon(_stepIcon(status), 12, chipColour, chip);
  chipIcon->setObjectName("zvIcon");
  chipRow->addWidget(chipIcon);
  QLabel* chipText = zvTextLabel(orderStatusText(order), zvFont(12.5, QFont::DemiBold), Zv::screenText(), chip, false);
  chipText->setObjectName("zvOrderStatus");
  chipRow->addWidget(chipText);
  headRow->addWidget(chip, 0, Qt::AlignTop);
  column->addWidget(head);

  for (const Json& item : orderItems(order)) column->addWidget(line(orderItemText(item), tsh(lineAmount(item)), false, content));
  column->addWidget(new Hairline(Zv::border(), content));
  const qint64 total = orderMoney(order, "total"), fee = orderMoney(order, "fee");
  column->addWidget(line(zv::tr("Total", "Jumla"), tsh(total), true, content));
  // The seller alone sees what is held back, and only when there is a fee: a total of 50000 with a
  // fee of 1500 shows -1500 and then 48500 for the wallet.
  if (seller && fee > 0) {
    column->addWidget(line(zv::tr("Zelvoran fee", "Ada ya Zelvoran"), QStringLiteral("-") + tsh(fee), false, content));
    column->addWidget(line(zv::tr("To your wallet", "Kwenye wallet yako"), tsh(total - fee), false, content));
  }
  column->addWidget(zvTextLabel(orderPayText(order), zvFont(13.5), Zv::muted(), content));
  const QString note = orderText(order, "note");
  if (!note.isEmpty()) {
    auto* box = new TintBox(Zv::surface2(), 12, content);
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->addWidget(zvTextLabel(zv::tr("Note from the customer", "Maelezo ya mteja"), zvFont(12.5, QFont::DemiBold),
                                 Zv::muted(), box));
    inside->addWidget(zvTextLabel(note, zvFont(14), Zv::screenText(), box));
    column->addWidget(box);
  }
  if (status == u"cancelled") {
    QColor tint = Zv::bad();
    tint.setAlphaF(0.14);
    auto* box = new TintBox(tint, 12, content);
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    // Only "buyer" names the customer; another value, or none, is put down to the shop.
    const QString by = orderText(order, "cancelled_by") == u"buyer"
                           ? zv::tr("Cancelled by the customer", "Imeghairiwa na mteja")
                           : zv::tr("Cancelled by the shop", "Imeghairiwa na duka");
    inside->addWidget(zvTextLabel(by, zvFont(14, QFont::DemiBold), Zv::bad(), box));
    const QString reason = orderText(order, "cancel_reason");
    if (!reason.isEmpty()) inside->addWidget(zvTextLabel(reason, zvFont(13.5), Zv::screenText(), box));
    column->addWidget(box);
  }
  // A buyer has no cancel button once the order is paid, so this text tells them the way that
  // remains.
  if (!seller && status == u"paid")
    column->addWidget(zvTextLabel(zv::tr("Need to cancel? Ask the shop in the chat. When it cancels, the money comes back to "
                                        "your wallet.",
                                        "Unahitaji kughairi? Liulize duka kwenye chat. Likighairi, pesa itarudi kwenye "
                                        "wallet yako."),
                                 zvFont(13), Zv::muted(), content));

  column->addSpacing(8);
  // The button handlers capture this guarded pointer instead of the page, and do nothing once the
  // page is gone.
  QPointer<OrderScreen> self(this);
  // Sending is offered from new as well as paid, because an order paid on delivery can be sent
  // before money arrives.
  if (seller && (status == u"new" || status == u"paid")) {
    auto* sent = new BrandButton(zv::tr("Mark as sent", "Weka imetumwa"), [self] {
      if (self && !self->busy_) launch(self->_step(QStringLiteral("sent")));
    }, content);
    buttons_.push_back(sent);
    column->addWidget(sent);
  }
  // Wider than the button above: the seller can finish a new or paid order directly, without
  // marking it as sent.
  if (seller && openStatus(status)) {
    auto* finished = new ZvWindowButton(zv::tr("Mark as finished", "Weka imekamilika"), [self] {
      if (self && !self->busy_) launch(self->_step(QStringLiteral("finished")));
    }, ZvWindowButton::Kind::Plain, kOrderDone, content);
    // setBusy looks for this property; without it the button would still look enabled during a
    // step.
    finished->setProperty("zvBusyGuard", true);
    buttons_.push_back(finished);
    column->addWidget(finished);
  }
  // Rating is for the buyer of a finished order, and only while the record still has the shop's
  // id. A rating already given changes the label, not the action.
  if (!seller && status == u"finished" && orderHasKey(shop, "id")) {
    const QString label = orderHasKey(order, "my_rating") ? zv::tr("Change my rating", "Badilisha nyota zangu")
                                                     : zv::tr("Rate this shop", "Tathmini duka hili");
    auto* rate = new ZvWindowButton(label, [self] {
      if (self) launch(self->_rate());
    }, ZvWindowButton::Kind::Plain, kOrderStarSolid, content);
    buttons_.push_back(rate);
    column->addWidget(rate);
  }
  auto* receipt = new ZvWindowButton(zv::tr("Receipt", "Risiti"), [self] {
    if (self) launch(self->_receipt());
  }, ZvWindowButton::Kind::Plain, kOrderReceipt, content);
  buttons_.push_back(receipt);
  column->addWidget(receipt);
  // The seller can cancel while the order is new, paid or sent; the buyer only while it is new.
  if ((seller && openStatus(status)) || (!seller && status == u"new")) {
    auto* cancel = new ZvWindowButton(zv::tr("Cancel order", "Ghairi oda"), [self] {
      if (self && !self->busy_) launch(self->_cancel());
    }, ZvWindowButton::Kind::Danger, kOrderBan, content);
    cancel->setProperty("zvBusyGuard", true);
    buttons_.push_back(cancel);
    column->addWidget(cancel);
  }
  column->addStretch(1);
  stack_->addWidget(orderScroll(content, stack_));
  // The new buttons start out enabled. If a load finishes and redraws the page while a step is
  // still running, this blocks them again.
  setBusy(busy_);
}

QCoro::Task<> OrderScreen::_step(QString to, QString reason) {
  if (busy_) co_return;
  QPointer<OrderScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  // Set before the wait, so a second press is turned away by the test at the top.
  setBusy(true);
  std::exception_ptr failure;
  try {
    co_await core->orderStep(id, to, reason);
  } catch (...) {
    // Kept rather than reported here, so the page is tested for being open before a message is
    // shown on it.
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) _say(self.data(), failure);
  // The flag is cleared directly because redraw builds new buttons and applies busy_ to them. The
  // redraw follows a failure too, which is what makes the buttons usable again.
  self->busy_ = false;
  self->redraw();
}

QCoro::Task<> OrderScreen::_cancel() {
  QPointer<OrderScreen> self(this);
  auto* body = new QWidget;
  auto* column = flushColumn(body, 6);
  column->addWidget(zvTextLabel(zv::tr("Why? (optional)", "Kwa nini? (si lazima)"), zvFont(13, QFont::DemiBold),
                               Zv::muted(), body));
  auto* field = new QLineEdit(body);
  field->setObjectName("zvCancelReason");
  limitField(field, kReasonMax);
  field->setPlaceholderText(zv::tr("e.g. Out of stock", "mfano Imeisha dukani"));
  column->addWidget(field);
  // Guarded, because the window and its field may be gone by the time the handler runs.
  QPointer<QWidget> window(body);
  QPointer<QLineEdit> reasonField(field);
  // Only this button closes the window with a text. An empty reason is still sent as an empty
  // string, so it counts as a yes.
  column->addWidget(new ZvWindowButton(zv::tr("Cancel order", "Ghairi oda"), [window, reasonField] {
    if (window) closeZvWindow(window, reasonField ? QVariant(reasonField->text()) : QVariant(QString()));
  }, ZvWindowButton::Kind::Primary, {}, body));
  const QVariant answer = co_await showZvWindow(this, trTitle("Cancel order", "Ghairi oda"), kOrderBan, Zv::avatar(1), body);
  // An answer that is not a string means the cancel button was not used, and the order is left
  // alone.
  if (!self || self->isFinished() || answer.typeId() != QMetaType::QString) co_return;
  co_await self->_cancelWith(answer.toString());
}

// Blanks are trimmed before the cut, so they take no room from the reason. This is not a coroutine
// itself: it returns the task of _step, which holds its own copies of the texts.
QCoro::Task<> OrderScreen::_cancelWith(QString field) { return _step(QStringLiteral("cancelled"), cutCodePoints(field.trimmed(), kReasonMax)); }

QCoro::Task<> OrderScreen::_rate() {
  const Json* held = cachedOrder(*core_, id_);
  if (!held) co_return;
  QPointer<OrderScreen> self(this);
  Navigator* navigator = orderNavigator(this);
  if (!navigator) co_return;
  // The rating page gets its own copy of the record. The wait ends when that page is done, and the
  // redraw then picks up a rating written to the cache, changing the button's label.
  co_await navigator->push(new RateShopScreen(core_, *held));
  if (self && !self->isFinished()) self->redraw();
}

QCoro::Task<> OrderScreen::_receipt() {
  const Json* held = cachedOrder(*core_, id_);
  if (!held) co_return;
  Navigator* navigator = orderNavigator(this);
  if (!navigator) co_return;
  // The receipt gets a copy and no core, so it shows the order as it was when opened and does not
  // follow later steps.
  co_await navigator->push(new ReceiptScreen(*held));
}

// ---- rating the shop

RateShopScreen::RateShopScreen(std::shared_ptr<ChatCore> core, Json order, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), order_(std::move(order)) {
  setObjectName("zvRateShopScreen");
  const Json earlier = _m(order_, "my_rating");
  // 0 means no stars chosen yet. A stored number outside the range is pulled in, so 9 opens as 5
  // stars.
  stars_ = static_cast<int>(std::clamp<qint64>(_i(earlier, "stars"), 0, 5));
  auto* column = flushColumn(this);
  column->addWidget(orderBar(this, nullptr, zv::tr("Rate this shop", "Tathmini duka hili")));
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(20, 12, 20, 24);
  body->setSpacing(12);
  QLabel* name = zvTextLabel(orderText(_m(order_, "shop"), "name"), zvFont(19, QFont::ExtraBold), Zv::screenText(), content);
  name->setAlignment(Qt::AlignHCenter);
  body->addWidget(name);
  auto* starRow = new QHBoxLayout;
  starRow->addStretch(1);
  QPointer<RateShopScreen> self(this);
  for (int n = 1; n <= 5; ++n) {
    auto* star = new ToolButton(kOrderStarOutline, QString::number(n), [self, n] {
      if (self) self->setStars(n);
    }, 30, kOrderAmber, content);
    star->setFixedSize(48, 48);
    star->setObjectName(QStringLiteral("zvStar%1").arg(n));
    // Added in order from 1 to 5; drawStars relies on star n being at index n - 1.
    starButtons_.push_back(star);
    starRow->addWidget(star);
  }
  starRow->addStretch(1);
  body->addLayout(starRow);
  body->addWidget(zvTextLabel(zv::tr("Comment (optional)", "Maoni (si lazima)"), zvFont(13.5, QFont::DemiBold),
                             Zv::screenText(), content));
  body->addWidget(zvTextLabel(zv::tr("Others see your first name with it.", "Wengine wataona jina lako la kwanza pamoja nayo."),
                             zvFont(12.5), Zv::muted(), content));
  comment_ = new QPlainTextEdit(content);
  comment_->setObjectName("zvRateComment");
  comment_->setPlainText(orderText(_m(order_, "my_rating"), "comment"));
  const int lineHeight = QFontMetrics(comment_->font()).lineSpacing();
  // The field is two to four lines high plus 14 pixels: with a line spacing of 20 that is 54 to
  // 94.
  comment_->setMinimumHeight(lineHeight * 2 + 14);
  comment_->setMaximumHeight(lineHeight * 4 + 14);
  limitField(comment_, kCommentMax);
  body->addWidget(comment_);
  save_ = new BrandButton(zv::tr("Save", "Hifadhi"), [self] {
    if (self && !self->busy_) launch(self->_save());
  }, content);
  body->addWidget(save_);
  body->addStretch(1);
  column->addWidget(orderScroll(content, this), 1);
  // The stars are created as outlines, so an earlier rating appears only once this has run, after
  // they have been added.
  drawStars();
}

void RateShopScreen::setStars(int stars) {
  stars_ = std::clamp(stars, 0, 5);
  drawStars();
}

void RateShopScreen::drawStars() {
  // Stars up to the chosen number are solid: with 3 chosen, 1 to 3 are filled and 4 and 5 are
  // outlines. The cast needs starButtons_ to hold nothing but ToolButton objects.
  for (int n = 1; n <= static_cast<int>(starButtons_.size()); ++n)
    static_cast<ToolButton*>(starButtons_[n - 1])->setIcon(n <= stars_ ? kOrderStarSolid : kOrderStarOutline);
}

QCoro::Task<> RateShopScreen::_save() {
  if (busy_) co_return;
  // Tested before busy_ is set, so the user can pick a star and press Save again.
  if (stars_ < 1) {
    _say(this, zv::tr("Choose 1 to 5 stars.", "Chagua nyota 1 hadi 5."));
    co_return;
  }
  QPointer<RateShopScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  save_->setBusy(true);
  LayerSend sending(this);
  Json request = Json::object();
  // The id is sent as the record holds it, number or text, and as null when missing. The key below
  // is the same id as text, for the cache.
  request["order"] = order_.is_object() && order_.contains("id") ? order_.at("id") : Json();
  request["stars"] = stars_;
  request["comment"] = comment_->toPlainText().trimmed().toStdString();
  const QString key = orderText(order_, "id");
  std::exception_ptr failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("shop_rate"), std::move(request));
    const Json* order = member(reply, "order");
    // A reply without an order object still counts as success; the cache is then left as it is.
    if (order && order->is_object() && !key.isEmpty()) {
      Json kept = *order;
      // The id is written back as text so that the kept record agrees with the key it is stored
      // under.
      kept["id"] = key.toStdString();
      // Goes through the local core pointer and comes before the test of the page, so the rating
      // reaches the cache even when the page was closed during the request.
      core->keepWrittenOrder(key, std::move(kept));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  // Cleared before the failure is looked at: after an error the page stays open with the stars and
  // comment in place, and Save works again.
  self->busy_ = false;
  self->save_->setBusy(false);
  if (failure) {
    _say(self.data(), failure);
    co_return;
  }
  _say(self.data(), zv::tr("Thank you for rating", "Asante kwa kutoa nyota"));
  self->finish();
}

// ---- the receipt

ReceiptScreen::ReceiptScreen(Json order, QWidget* parent) : ZvPage(parent), order_(std::move(order)) {
  setObjectName("zvReceiptScreen");
  auto* column = flushColumn(this);
  column->addWidget(orderBar(this, nullptr, title()));
  auto* content = new QWidget;
  body_ = content;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(22, 12, 22, 24);
  body->setSpacing(6);
  auto* logo = new QLabel(content);
  logo->setObjectName("zvIcon");
  const QPixmap picture = QPixmap::fromImage(assetImage(zvLogo()));
  if (!picture.isNull()) {
    // Scaled in device pixels and then told the ratio, so the logo stays sharp: at a ratio of 2 it
    // is 60 pixels high but takes up 30 on the page.
    QPixmap scaled = picture.scaledToHeight(qRound(30 * devicePixelRatioF()), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatioF());
    logo->setPixmap(scaled);
  }
  logo->setAlignment(Qt::AlignHCenter);
  body->addWidget(logo);
  const QDateTime made = orderTime(order_);
  if (made.isValid()) {
    QLabel* time = zvTextLabel(made.toString(QStringLiteral("d/M/yyyy")) + QStringLiteral(" ") + clock(made), zvFont(12.5),
                              Zv::muted(), content, false);
    time->setAlignment(Qt::AlignHCenter);
    body->addWidget(time);
  }
  // A receipt shows "-" for a customer without a name, where the order page says the account was
  // deleted.
  const QString customer = orderText(_m(order_, "buyer"), "name");
  body->addWidget(pair(zv::tr("Shop", "Duka"), orderText(_m(order_, "shop"), "name"), false, content));
  body->addWidget(pair(zv::tr("Customer", "Mteja"), customer.isEmpty() ? QStringLiteral("-") : customer, false, content));
  body->addWidget(pair(zv::tr("Status", "Hali"), orderStatusText(order_), false, content));
  body->addWidget(pair(zv::tr("Payment", "Malipo"), orderPayText(order_), false, content));
  auto* first = new Hairline(Zv::border(), content);
  first->setObjectName("zvReceiptRule");
  body->addWidget(first);
  for (const Json& item : orderItems(order_)) body->addWidget(pair(orderItemText(item), tsh(lineAmount(item)), false, content));
  auto* second = new Hairline(Zv::border(), content);
  second->setObjectName("zvReceiptRule");
  body->addWidget(second);
  const qint64 total = orderMoney(order_, "total"), fee = orderMoney(order_, "fee");
  body->addWidget(pair(zv::tr("Total", "Jumla"), tsh(total), true, content));
  // As on the order page, the fee and the seller's share are left off the buyer's receipt.
  if (orderText(order_, "role") == u"seller" && fee > 0) {
    body->addWidget(pair(zv::tr("Zelvoran fee", "Ada ya Zelvoran"), QStringLiteral("-") + tsh(fee), false, content));
    body->addWidget(pair(zv::tr("To your wallet", "Kwenye wallet yako"), tsh(total - fee), false, content));
  }
  const QString note = orderText(order_, "note");
  if (!note.isEmpty())
    body->addWidget(zvTextLabel(zv::tr("Note from the customer", "Ujumbe wa mteja") + QStringLiteral(": ") + note,
                               zvFont(13), Zv::muted(), content));
  body->addSpacing(10);
  QPointer<ReceiptScreen> self(this);
  auto* share = new BrandButton(zv::tr("Share the receipt", "Shiriki risiti"), [self] {
    if (self) self->_share();
  }, content);
  share->setObjectName("zvReceiptShare");
  body->addWidget(share);
  body->addStretch(1);
  column->addWidget(orderScroll(content, this), 1);
}

QString ReceiptScreen::title() const { return zv::tr("Receipt", "Risiti") + QStringLiteral(" #") + orderText(order_, "number"); }

QStringList ReceiptScreen::texts() const {
  QStringList out;
  collectTexts(body_, out);
  return out;
}

QString ReceiptScreen::_text() const { return textOf(order_); }

// The plain-text receipt for sharing and copying. It is shorter than the page: the time, the fee
// lines and the note are not in it. Its labels follow the language in use when it is called.
QString ReceiptScreen::textOf(const Json& order) {
  const QString customer = orderText(_m(order, "buyer"), "name");
  QString out;
  out += QStringLiteral("Zelvoran · ") + zv::tr("Receipt", "Risiti") + QStringLiteral(" #") + orderText(order, "number") + '\n';
  out += zv::tr("Shop", "Duka") + QStringLiteral(": ") + orderText(_m(order, "shop"), "name") + '\n';
  out += zv::tr("Customer", "Mteja") + QStringLiteral(": ") + (customer.isEmpty() ? QStringLiteral("-") : customer) + '\n';
  out += zv::tr("Status", "Hali") + QStringLiteral(": ") + orderStatusText(order) + '\n';
  out += zv::tr("Payment", "Malipo") + QStringLiteral(": ") + orderPayText(order) + '\n';
  out += '\n';
  for (const Json& item : orderItems(order)) out += orderItemText(item) + QStringLiteral("  ") + tsh(lineAmount(item)) + '\n';
  out += '\n';
  out += zv::tr("Total", "Jumla") + QStringLiteral(": ") + tsh(_i(order, "total")) + '\n';
  return out;
}

void ReceiptScreen::_copy() {
  QApplication::clipboard()->setText(_text());
  _say(this, zv::tr("Copied", "Imekopiwa"));
}

void ReceiptScreen::_share() {
  Messenger* messenger = hostMessenger();
  QPointer<ReceiptScreen> self(this);
  // With no host to ask, the text is copied straight away and no timer is started.
  if (!messenger) {
    _copy();
    return;
  }
  // The host answers once; without an answer in time the text goes to the clipboard all the same.
  auto settled = std::make_shared<bool>(false);
  // Called by whichever comes first: the host's answer, the timer or an exception. The flag is
  // shared through a pointer because each holder has its own copy of this function; a plain
  // captured bool would let more than one of them act.
  auto fallBack = [self, settled](bool shared) {
    if (*settled) return;
    *settled = true;
    // A refusal copies at once without waiting for the timer. If the page has closed, nothing is
    // copied or said.
    if (!shared && self) self->_copy();
  };
  // Tied to the page, so the timer does not fire once the page is deleted. An answer that comes
  // after it finds the flag set and is ignored.
  QTimer::singleShot(kShareWaitMs, this, [fallBack] { fallBack(false); });
  try {
    const ChannelMap arguments{{"text", _text().toStdString()}};
    MethodChannel(messenger, "zelvoran/crypto").invokeMethod("share", arguments, [fallBack](MethodAnswer reply) {
      // Answers may come from another thread; the outcome is handled on the UI thread.
      QMetaObject::invokeMethod(qApp, [fallBack, ok = reply.ok()] { fallBack(ok); }, Qt::QueuedConnection);
    });
  } catch (...) {
    // A call that throws counts as not shared, so the text is copied now and the timer later does
    // nothing.
    fallBack(false);
  }
}

}  // namespace zv
