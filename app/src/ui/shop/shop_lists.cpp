/*
 * Builds two list pages, one with a seller's orders and one that searches for shops around the
 * user. In both, a coroutine asks the server, the reply is kept in the page, and the whole body is
 * built afresh from that kept state and swapped into the scroll area. Changing a filter therefore
 * redraws without a new request. A page may close while a request runs, so the coroutines hold a
 * QPointer to it and check that before touching the page again. Order rows are painted by one
 * widget from prepared texts, while shop cards are real widgets made in batches.
 */
#include "ui/shop/shop_lists.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"
#include "shop/nearby.h"
#include "ui/kit/controls.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/daftari_ledger.h"
#include "ui/shop/debt_forms.h"
#include "ui/shop/order_screens.h"
#include "ui/shop/shop_screens.h"
#include "ui/shop/shop_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"

namespace zv {
namespace {

// Puts fresh content into the scroll area; the old content goes once the events at hand are handled
// (a tap inside it may still be running).
void listsSwap(QScrollArea* scroll, QWidget* fresh) {
  // takeWidget gives the old content back to the caller, who must then delete it. Calling
  // setWidget straight away would delete it on the spot, under a tap handler that may still be
  // running.
  if (QWidget* old = scroll->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll->setWidget(fresh);
}

// The page's frame: an app bar with back, the title and an optional action, over a scroll area.
struct ListsFrame {
  QLabel* title = nullptr;
  QScrollArea* scroll = nullptr;
  // The page's own column. The scroll area is not in it yet: the caller adds it, so a row can be
  // put between the bar and the list.
  QVBoxLayout* column = nullptr;
};

// The pointers in the result are borrowed, as the page's widget tree owns what they lead to.
// `action` may be null.
ListsFrame listsFrame(ZvPage* page, QWidget* action) {
  ListsFrame frame;
  frame.column = flushColumn(page);
  auto* bar = new PageBar(QString(), page, PageBarLook().withMargins({12, 10, 12, 10}));
  frame.title = bar->title();
  if (action) bar->addAction(action);
  frame.column->addWidget(bar);
  // The empty widget only fills the place until the first listsSwap.
  frame.scroll = zvScrollArea(new QWidget, page);
  frame.scroll->setWidgetResizable(true);
  return frame;
}

// The body column under the app bar.
QVBoxLayout* listsBody(QWidget* body) {
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(8);
  return column;
}

QLabel* centredLine(const QString& words, QWidget* parent, const char* name) {
  QLabel* label = zvNamedLabel(words, zvFont(13.5), Zv::muted(), parent, name);
  label->setAlignment(Qt::AlignCenter);
  label->setContentsMargins(0, 24, 0, 24);
  return label;
}

// The search field's leading icon.
QIcon searchGlyph() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // The icon is drawn at size 22 in a 32 by 32 picture, which leaves a clear edge around it.
  paintIcon(p, QRectF(0, 0, 32, 32), icons::search, 22, Zv::muted());
  // Painting has to end before the pixmap is handed on, or the painter would still be active on it
  // when the icon takes it.
  p.end();
  return QIcon(picture);
}

// "4.5 (12)": the average with one decimal and the count.
QString nearbyRatingText(double average, qint64 count) {
  return QString::number(average, 'f', 1) + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}

QWidget* summaryBox(const QString& label, const QString& value, const char* name, QWidget* parent) {
  QWidget* box = nullptr;
  QVBoxLayout* column = figureBox(label, name, 10, parent, box);
  QLabel* shown = zvNamedLabel(value, zvFont(16, QFont::Bold), Zv::text(), box, "zvSummaryValue");
  // With no wrapping, no minimum width and an ignored size hint, a long amount cannot widen its
  // box, so boxes placed side by side with equal stretch stay equally wide.
  shown->setWordWrap(false);
  shown->setMinimumWidth(0);
  shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(shown);
  return box;
}

}  // namespace

// ---- the seller's orders

ShopOrdersScreen::ShopOrdersScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvShopOrdersScreen");
  setAutoFillBackground(true);
  // The page itself must be able to hold the keyboard focus, or F5 would not reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  QPointer<ShopOrdersScreen> self(this);
  auto* refresh = new ToolButton(ZvIcon{0xf2f1}, zv::tr("Refresh", "Onyesha upya"), [self] {
    if (self) launch(self->_load());
  }, 16, Zv::text(), this);
  refresh->setObjectName("zvOrdersRefresh");
  const ListsFrame frame = listsFrame(this, refresh);
  title_ = frame.title;
  scroll_ = frame.scroll;
  frame.column->addWidget(scroll_, 1);
  // Needs title_ and scroll_ from above. There is no reply yet, so this first build shows the
  // spinner until _load ends.
  _build();
  launch(_load());
}

void ShopOrdersScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// The pointers lead into reply_ and are good only until keepReply puts another reply in its place.
std::vector<const Json*> ShopOrdersScreen::shown() const {
  std::vector<const Json*> out;
  if (!reply_) return out;
  const Json* orders = member(*reply_, "orders");
  if (!orders || !orders->is_array()) return out;
  const bool onlyOpen = filter_ == u"open";
  for (const Json& order : *orders)
    if (order.is_object() && (!onlyOpen || isOpen(order))) out.push_back(&order);
  return out;
}

// Every value other than "all" counts as "open", so filter_ holds one of two known words. The rows
// at hand are filtered again and nothing is fetched.
void ShopOrdersScreen::setFilter(const QString& filter) {
  filter_ = filter == u"all" ? QStringLiteral("all") : QStringLiteral("open");
  _build();
}

void ShopOrdersScreen::_build() {
  title_->setText(zv::tr("My orders", "Oda zangu"));
  auto* body = new QWidget;
  QVBoxLayout* column = listsBody(body);
  // error_ is drawn only while no reply has come. Once orders are loaded, a failed refresh leaves
  // them in view.
  if (!reply_) {
    column->addStretch();
    if (error_.isEmpty()) {
      column->addWidget(shopSpinner(body));
    } else {
      column->addWidget(centredLine(error_, body, "zvOrdersError"));
    }
    column->addStretch();
    listsSwap(scroll_, body);
    return;
  }
  QPointer<ShopOrdersScreen> self(this);
  const Json* summaryAt = member(*reply_, "summary");
  // A missing or malformed summary becomes an empty object, so the three figures can be looked up
  // in the same way in either case.
  const Json summary = summaryAt && summaryAt->is_object() ? *summaryAt : Json::object();
  auto* figures = new QHBoxLayout;
  figures->setSpacing(8);
  figures->addWidget(summaryBox(zv::tr("Today", "Leo"), tsh(_i(member(summary, "today"))), "zvOrdersToday", body), 1);
  figures->addWidget(summaryBox(zv::tr("This month", "Mwezi huu"), tsh(_i(member(summary, "month"))), "zvOrdersMonth", body), 1);
  figures->addWidget(summaryBox(zv::tr("Open orders", "Oda zilizo wazi"), QString::number(_i(member(summary, "open"))),
                                "zvOrdersOpen", body), 1);
  column->addLayout(figures);
  // One under the other: side by side, the shop link's label does not fit a window's half.
  auto* shortcuts = new QVBoxLayout;
  shortcuts->setSpacing(0);
  auto* daftari = new ZvWindowButton(QStringLiteral("Daftari la madeni"), [self] {
    if (self) launch(openDaftariScreen(self, self->core_));
  }, ZvWindowButton::Kind::Plain, ZvIcon{0xf02d}, body);
  daftari->setObjectName("zvOrdersDaftari");
  auto* link = new ZvWindowButton(zv::tr("My shop link and QR code", "Link na QR code ya duka langu"), [self] {
    if (!self) return;
    if (Navigator* nav = Navigator::of(self)) nav->open(new ShopLinkScreen(self->core_));
  }, ZvWindowButton::Kind::Plain, ZvIcon{0xf029}, body);
  link->setObjectName("zvOrdersShopLink");
  shortcuts->addWidget(daftari);
  shortcuts->addWidget(link);
  column->addLayout(shortcuts);
  const std::vector<ChipChoice> filters{
      {QStringLiteral("open"), zv::tr("Open", "Zilizo wazi"), QStringLiteral("zvOrdersFilterOpen")},
      {QStringLiteral("all"), zv::tr("All", "Zote"), QStringLiteral("zvOrdersFilterAll")}};
  column->addLayout(chipLine(filters, filter_, [self](const QString& filter) {
    if (self) self->setFilter(filter);
  }, body));
  // The rows are copied, not moved, out of allRows_, which must stay whole for the next change of
  // filter. With five orders of which two are open, "open" draws two and "all" draws five again.
  std::vector<ShopOrderRow> drawn;
  const bool onlyOpen = filter_ == u"open";
  drawn.reserve(allRows_.size());
  for (const ShopOrderRow& row : allRows_)
    if (!onlyOpen || row.open) drawn.push_back(row);
  if (drawn.empty()) {
    column->addWidget(centredLine(filter_ == u"open" ? zv::tr("No open orders.", "Hakuna oda zilizo wazi.")
                                                     : zv::tr("No orders yet. Customers order from your chat with them.",
                                                              "Bado hakuna oda. Wateja wanaagiza kupitia chat yao na wewe."),
                                  body, "zvOrdersEmpty"));
  }
  // rows_ is pointed at the new list on each build, because the previous one belongs to the body
  // that listsSwap throws away below.
  rows_ = new _OrderRows([self](QString id) {
    if (self) launch(self->_openOrder(std::move(id)));
  }, body);
  rows_->setObjectName("zvOrderRows");
  rows_->setRows(std::move(drawn));
  column->addWidget(rows_);
  column->addStretch();
  listsSwap(scroll_, body);
}

QCoro::Task<> ShopOrdersScreen::_load() {
  QPointer<ShopOrdersScreen> self(this);
  // A share of its own keeps the core alive for the request even if the page, and its core_ with
  // it, is gone before the reply.
  const std::shared_ptr<ChatCore> core = core_;
  QString failure;
  bool failed = false;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("shop_orders"));
    const Json* orders = member(reply, "orders");
    // Done before the check on the page, so the order cache gets the fetched orders even when the
    // page was closed meanwhile. A reply without a list passes an empty array.
    core->keepOrders(orders && orders->is_array() ? *orders : Json::array());
    if (!self || self->isFinished()) co_return;
    self->keepReply(reply);
    co_return;
  } catch (const ApiException& error) {
    failure = error.message();
    failed = true;
  }
  if (!self || self->isFinished() || !failed) co_return;
  self->error_ = failure;
  self->_build();
}

// Takes over a reply and redraws. _makeRows has to run before _build, which draws from allRows_
// and not from the reply.
void ShopOrdersScreen::keepReply(Json reply) {
  // A reply without the list keeps the orders shown.
  const Json* orders = member(reply, "orders");
  if (reply_ && !(orders && orders->is_array())) {
    // The old list is put into the new reply, so fresh summary figures are shown with the orders
    // known so far. A key can only be set on an object, hence the replacement of anything else.
    // Without an earlier reply there is nothing to carry over, and the page shows its empty line.
    if (!reply.is_object()) reply = Json::object();
    reply["orders"] = memberOrNull(*reply_, "orders");
  }
  reply_ = std::move(reply);
  _makeRows();
  _build();
}

// Forms the texts of each order once per reply, so that painting, hovering and filtering need not
// read the record again. Entries that are not objects are left out.
void ShopOrdersScreen::_makeRows() {
  allRows_.clear();
  if (!reply_) return;
  const Json* orders = member(*reply_, "orders");
  if (!orders || !orders->is_array()) return;
  allRows_.reserve(orders->size());
  for (const Json& order : *orders) {
    if (!order.is_object()) continue;
    ShopOrderRow row;
    // The id may end up empty; such a row is still drawn, but _openOrder ignores a tap on it.
    row.id = valueText(order, "id").value_or(QString());
    row.buyer = text(_m(order, "buyer"), "name").value_or(QString()).trimmed();
    // The name is trimmed first, so a name of blanks gets the same words as a missing one.
    if (row.buyer.isEmpty()) row.buyer = zv::tr("Deleted account", "Akaunti iliyofutwa");
    row.subtitle = orderRowSubtitle(order);
    row.status = orderStatusText(order);
    row.open = isOpen(order);
    allRows_.push_back(std::move(row));
  }
}

// Returns a reference, so before the first list is built it needs an empty vector that outlives
// the call.
const std::vector<ShopOrderRow>& ShopOrdersScreen::rows() const {
  static const std::vector<ShopOrderRow> none;
  return rows_ ? rows_->rows() : none;
}

// ---- the painted order rows

void _OrderRows::setRows(std::vector<ShopOrderRow> rows) {
  rows_ = std::move(rows);
  rowsChanged();
}

void _OrderRows::paintRow(QPainter& p, int index, const QRect& box) {
  const ShopOrderRow& row = rows_[static_cast<std::size_t>(index)];
  const QFont nameFont = zvFont(14.5, QFont::DemiBold);
  const QFont lineFont = zvFont(12.5);
  const QFont statusFont = zvFont(12, QFont::DemiBold);
  if (index == hovered()) {
    QColor wash = Zv::text();
    wash.setAlphaF(0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    p.drawRoundedRect(QRectF(box.adjusted(0, 2, 0, -2)), 10, 10);
  }
  // The status is measured first and the words get what is left. In a box 400 wide and 60 high
  // with a status 50 wide, the words run from 10 to 326 and the status from 340 to 390, a gap of
  // 14. Their height is 44: the name takes the upper 22 and the subtitle the lower 22, each cut
  // with an ellipsis when too long.
  const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(row.status);
  const QRect words = box.adjusted(10, 8, -(statusWidth + 24), -8);
  p.setFont(nameFont);
  p.setPen(Zv::text());
  p.drawText(words.adjusted(0, 0, 0, -words.height() / 2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(nameFont).elidedText(oneLine(row.buyer), Qt::ElideRight, words.width()));
  p.setFont(lineFont);
  p.setPen(Zv::muted());
  p.drawText(words.adjusted(0, words.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(lineFont).elidedText(oneLine(row.subtitle), Qt::ElideRight, words.width()));
  p.setFont(statusFont);
  p.setPen(row.open ? Zv::gold() : Zv::muted());
  p.drawText(box.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, row.status);
}

// Shows the order and waits until its page is closed. Steps or a cancel made there can change the
// status and the totals, so the list is then loaded again.
QCoro::Task<> ShopOrdersScreen::_openOrder(QString id) {
  QPointer<ShopOrdersScreen> self(this);
  Navigator* nav = Navigator::of(this);
  if (!nav || id.isEmpty()) co_return;
  co_await nav->push(new OrderScreen(core_, id));
  if (!self || self->isFinished()) co_return;
  co_await self->_load();
}

// ---- shops near you

NearbyScreen::NearbyScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvNearbyScreen");
  setAutoFillBackground(true);
  const ListsFrame frame = listsFrame(this, nullptr);
  title_ = frame.title;
  scroll_ = frame.scroll;
  // The field sits in the page and not in the scrolled body. _draw replaces that body again and
  // again, and the typed text, the cursor and the focus must survive it.
  search_ = new QLineEdit(this);
  search_->setObjectName("zvNearbySearch");
  noDraft(search_);
  limitField(search_, kSearchMax);
  search_->setMinimumHeight(38);
  search_->setClearButtonEnabled(true);
  search_->addAction(searchGlyph(), QLineEdit::LeadingPosition);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 0, 16, 4);
  searchRow->addWidget(search_);
  frame.column->addLayout(searchRow);
  frame.column->addWidget(scroll_, 1);
  connect(search_, &QLineEdit::textEdited, this, [this] { _typed(); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { _submitted(); });
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { _moreWhenNear(); });
  // Listening to the range as well matters when the cards made so far do not fill the view:
  // nothing can be scrolled then, but the range changing as cards are laid out can still ask for
  // the next batch.
  connect(bar, &QScrollBar::rangeChanged, this, [this] { _moreWhenNear(); });
  _draw();
  launch(_locate());
}

// Puts a pause that is still waiting out of date, even before its QPointer has turned null.
NearbyScreen::~NearbyScreen() { ++typing_; }

// Searches once typing rests. Each edit takes a new number, and _afterPause goes on only if its
// number is still the latest. With typing_ at 4, three quick letters get 5, 6 and 7; when their
// pauses end typing_ is 7, so only the third one searches.
void NearbyScreen::_typed() {
  const int typing = ++typing_;
  launch(_afterPause(typing));
}

void NearbyScreen::_submitted() {
  // Makes a pause still running stale, or it would repeat the search that Enter starts at once.
  ++typing_;
  launch(_search());
}

QCoro::Task<> NearbyScreen::_afterPause(int typing) {
  QPointer<NearbyScreen> self(this);
  co_await appTime().sleep(std::chrono::milliseconds(kTypingPauseMs));
  if (!self || self->isFinished() || self->typing_ != typing) co_return;
  co_await self->_search();
}

// Finds the place once, then runs the first search whether or not a place was found. The user is
// not asked to wait for a position that is already known.
QCoro::Task<> NearbyScreen::_locate() {
  QPointer<NearbyScreen> self(this);
  if (!_here()) {
    const std::pair<std::optional<GeoPosition>, QString> found = co_await _whereAmI(false);
    if (found.first) {
      // Stored even if the page has closed meanwhile, so the next page opened need not locate
      // again. The coordinates are rounded before they are kept, and searches send these kept
      // values.
      _here() = std::pair{roundPlace(found.first->latitude), roundPlace(found.first->longitude)};
    } else if (self) {
      self->note_ = found.second + QStringLiteral(" ") +
                    zv::tr("You can still search by name, item or area.", "Bado unaweza kutafuta kwa jina, bidhaa au eneo.");
    }
  }
  if (!self || self->isFinished()) co_return;
  // Cleared and drawn before the search starts, so the line about finding the location does not
  // stay up while the server is answering.
  self->locating_ = false;
  self->_draw();
  co_await self->_search();
}

// Sends the typed words, which may be empty, together with the place if there is one. lat and lng
// go either both or not at all.
QCoro::Task<> NearbyScreen::_search() {
  QPointer<NearbyScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // Each search gets the next number, and a reply is used only if its number is still the latest.
  // A slow reply for "ma" thus cannot replace the shops already shown for "maziwa".
  const int number = ++counter_;
  Json body = Json::object();
  body["q"] = search_->text().trimmed().toStdString();
  if (const std::optional<std::pair<double, double>> here = _here()) {
    body["lat"] = here->first;
    body["lng"] = here->second;
  }
  QString failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("shop_nearby"), std::move(body));
    if (!self || self->isFinished() || number != self->counter_) co_return;
    self->takeShops(reply);
    co_return;
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self || self->isFinished()) co_return;
  self->error_ = failure;
  self->_draw();
}

// toMake_ holds pointers into shops_, so _draw has to follow in the same call. If control went
// back to the event loop first, a queued _moreCards could read shops that are no longer there.
void NearbyScreen::takeShops(const Json& reply) {
  // A reply without the list keeps the shops shown.
  takeObjects(shops_, reply, "shops");
  // The chosen category may not occur in the new list. Keeping it could leave the page empty,
  // without a chip to switch it off.
  category_.clear();
  error_.clear();
  _draw();
}

// Lists the categories in the order they first appear, each once.
QStringList NearbyScreen::categories() const {
  QStringList out;
  if (!shops_) return out;
  for (const Json& shop : *shops_) {
    if (!shop.is_object()) continue;
    const QString category = text(shop, "category").value_or(QString());
    if (!category.isEmpty() && !out.contains(category)) out.push_back(category);
  }
  // A single category leaves nothing to choose between. Three shops under "Food", "Food" and
  // "Clothes" give two chips besides "All"; two under "Food" give no chips.
  if (out.size() < 2) out.clear();
  return out;
}

// An empty category_ means all shops. The pointers lead into shops_ and hold only until it
// changes.
std::vector<const Json*> NearbyScreen::shown() const {
  std::vector<const Json*> out;
  if (!shops_) return out;
  for (const Json& shop : *shops_)
    if (shop.is_object() && (category_.isEmpty() || text(shop, "category").value_or(QString()) == category_))
      out.push_back(&shop);
  return out;
}

void NearbyScreen::setCategory(const QString& category) {
  category_ = category;
  _draw();
}

// Rebuilds all but the search field from the page's state, so whoever changes that state calls
// this afterwards. It also starts the cards over from the first batch.
void NearbyScreen::_draw() {
  title_->setText(zv::tr("Shops near you", "Maduka karibu nawe"));
  search_->setPlaceholderText(zv::tr("A shop, an item or an area", "Duka, bidhaa au eneo"));
  QPointer<NearbyScreen> self(this);
  auto* body = new QWidget;
  QVBoxLayout* column = listsBody(body);
  if (locating_) column->addWidget(_hint(zv::tr("Finding your location...", "Inatafuta mahali ulipo..."), body));
  if (!note_.isEmpty()) {
    QWidget* note = _hint(note_, body);
    note->setObjectName("zvNearbyNote");
    column->addWidget(note);
  }
  const QStringList kinds = categories();
  if (!kinds.isEmpty()) {
    auto* chips = new QWidget(body);
    noDraft(chips);  // a filter of the shops shown
    auto* row = flushRow(chips, 6);
    auto* all = new FilterChipZv(zv::tr("All", "Zote"), category_.isEmpty(), [self] {
      if (self) self->setCategory(QString());
    }, chips);
    all->setObjectName("zvNearbyChip");
    row->addWidget(all);
    for (const QString& kind : kinds) {
      // `kind` is captured by value because the list it comes from is local to this call, while
      // the chip is tapped later.
      auto* chip = new FilterChipZv(kind, category_ == kind, [self, kind] {
        if (self) self->setCategory(kind);
      }, chips);
      chip->setObjectName("zvNearbyChip");
      row->addWidget(chip);
    }
    row->addStretch();
    auto* strip = zvScrollArea(chips, body);
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed so the strip cannot take space from the cards. Chips 32 high give a
    // strip of 46, and a horizontal scroll bar, when needed, takes its room out of that.
    strip->setFixedHeight(chips->sizeHint().height() + 14);
    column->addWidget(strip);
  }
  // Stands above the cards and does not replace them: after a failed search the shops from the
  // last good reply stay in view.
  if (!error_.isEmpty()) column->addWidget(zvNamedLabel(error_, zvFont(13), Zv::bad(), body, "zvNearbyError"));
  if (!shops_ && error_.isEmpty()) column->addWidget(shopSpinner(body));
  const std::vector<const Json*> cards = shown();
  // The text names the nearest reason: typed words come first, then a missing place, then the
  // distance. Without words but with a known place, the 50 km line is shown.
  if (shops_ && cards.empty()) {
    QString empty;
    if (!search_->text().trimmed().isEmpty())
      empty = zv::tr("No shop matches this search.", "Hakuna duka linalolingana na utafutaji huu.");
    else if (!_here())
      empty = zv::tr("No shops listed yet.", "Bado hakuna maduka yaliyoorodheshwa.");
    else
      empty = zv::tr("No shops within 50 km yet. Try searching by name or area.",
                     "Bado hakuna maduka ndani ya km 50. Jaribu kutafuta kwa jina au eneo.");
    column->addWidget(centredLine(empty, body, "zvNearbyEmpty"));
  }
  // Cards are made in batches: a long answer shows its first screen at once and the rest as it is scrolled to.
  auto* holder = new QWidget(body);
  // The cards get a column of their own, so later batches are added inside it and stay above the
  // note on the location.
  flushColumn(holder, 8);
  column->addWidget(holder);
  cards_ = holder;
  // The list, the count and the flag are set together before the first batch. A call still queued
  // from the previous body then merely adds the next batch to this one.
  toMake_ = cards;
  made_ = 0;
  moreAsked_ = false;
  _moreCards();
  column->addWidget(_hint(zv::tr("Your location is used only for this search and is not saved. When you chat with a shop, it "
                                 "sees your name and number.",
                                 "Mahali ulipo panatumika kwa utafutaji huu tu na hapahifadhiwi. Ukichati na duka, linaona "
                                 "jina na namba yako."),
                          body));
  column->addStretch();
  listsSwap(scroll_, body);
}

// Makes the next cards in list order, going on from made_. If kCardBatch were 10, 25 shops would
// come as 10, 10 and 5, as the end is held to the length of the list.
void NearbyScreen::_moreCards() {
  moreAsked_ = false;
  if (!cards_) return;
  // The cast relies on flushColumn having given the holder a vertical box layout in _draw.
  auto* stack = static_cast<QVBoxLayout*>(cards_->layout());
  const std::size_t end = std::min(toMake_.size(), made_ + kCardBatch);
  for (; made_ < end; ++made_) stack->addWidget(_shop(*toMake_[made_], cards_));
}

// Called on each move of the scroll bar and each change of its range. moreAsked_ lets the many
// signals of one scroll queue a single batch.
void NearbyScreen::_moreWhenNear() {
  if (moreAsked_ || !cards_ || made_ >= toMake_.size()) return;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  // Near means within two view heights of the end. With a view of 600 and a maximum of 3000, cards
  // are added from 1800 on. If nothing can be scrolled the maximum is 0, the limit is negative,
  // and the next batch is asked for at once.
  if (bar->value() < bar->maximum() - 2 * scroll_->viewport()->height()) return;
  // Not from inside the scroll area's own layout pass.
  moreAsked_ = true;
  // With the page as its context, a queued call is dropped if the page is destroyed before it
  // runs.
  QMetaObject::invokeMethod(this, [this] { _moreCards(); }, Qt::QueuedConnection);
}

// Builds one card. Parts whose value is missing are left out altogether, so they leave no blank
// line or gap.
QWidget* NearbyScreen::_shop(const Json& shop, QWidget* parent) {
  QPointer<NearbyScreen> self(this);
  const QString id = valueText(shop, "id").value_or(QString());
  const QString name = text(shop, "name").value_or(QString());
  auto* card = new QWidget(parent);
  card->setObjectName("zvNearbyShop");
  card->setProperty("shopId", id);
  card->setAttribute(Qt::WA_StyledBackground, true);
  // The theme's lines and washes are translucent: their alpha goes into the style sheet too.
  card->setStyleSheet(QStringLiteral("#zvNearbyShop { border: 1px solid %1; border-radius: 14px; }")
                          .arg(Zv::border().name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  AvatarInfo face{id, name, text(shop, "avatar_url"), core_->apiHandle(), 46};
  face.square = true;
  top->addWidget(new ZvAvatar(face, card), 0, Qt::AlignTop);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(zvNamedLabel(name, zvFont(14.5, QFont::Bold), Zv::text(), card, "zvNearbyName"));
  const QString category = text(shop, "category").value_or(QString());
  if (!category.isEmpty()) words->addWidget(zvNamedLabel(category, zvFont(12.5), Zv::muted(), card));
  const Json* verifiedAt = member(shop, "verified");
  // Only a real boolean true counts; a text or a number in this field shows no badge.
  const bool verified = verifiedAt && verifiedAt->is_boolean() && verifiedAt->get<bool>();
  const Json rating = _m(shop, "rating");
  const qint64 count = _i(member(rating, "count"));
  if (verified || count >= 1) {
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    if (verified)
      badges->addWidget(zvNamedLabel(zv::tr("Verified shop", "Duka lililothibitishwa"), zvFont(12, QFont::DemiBold), Zv::ok(), card,
                                   "zvNearbyVerified"));
    if (count >= 1) {
      const Json* avg = member(rating, "avg");
      const double average = avg && avg->is_number() ? avg->get<double>() : 0.0;
      badges->addWidget(zvNamedLabel(QStringLiteral("★ ") + nearbyRatingText(average, count), zvFont(12, QFont::DemiBold),
                                   Zv::gold(), card, "zvNearbyRating"));
    }
    badges->addStretch();
    words->addLayout(badges);
  }
  for (const char* key : {"place", "hours"}) {
    const QString line = text(shop, key).value_or(QString());
    if (!line.isEmpty()) words->addWidget(zvNamedLabel(line, zvFont(12.5), Zv::muted(), card));
  }
  top->addLayout(words, 1);
  const QString distance = _distance(shop);
  if (!distance.isEmpty()) {
    QLabel* far = zvNamedLabel(distance, zvFont(12, QFont::DemiBold), Zv::muted(), card, "zvNearbyDistance");
    // The distance keeps to one line at its natural width, and the words beside it, which have the
    // stretch, take the rest.
    far->setWordWrap(false);
    top->addWidget(far, 0, Qt::AlignTop);
  }
  column->addLayout(top);
  const QString offer = text(shop, "offer").value_or(QString());
  if (!offer.isEmpty()) {
    auto* panel = new QWidget(card);
    panel->setObjectName("zvNearbyOffer");
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the background to the panel, so the labels inside do not take it on.
    panel->setStyleSheet(QStringLiteral("#zvNearbyOffer { background: %1; border-radius: 10px; }")
                             .arg(Zv::surface2().name(QColor::HexArgb)));
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(10, 8, 10, 8);
    inside->setSpacing(2);
    inside->addWidget(zvNamedLabel(zv::tr("Today's offer", "Ofa ya leo"), zvFont(11.5), Zv::muted(), panel));
    inside->addWidget(zvNamedLabel(offer, zvFont(13, QFont::DemiBold), Zv::text(), panel));
    column->addWidget(panel);
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  const Json* mineAt = member(shop, "mine");
  // The owner's own card gets a mark in place of the open button, so no chat with oneself can be
  // started from it.
  if (mineAt && mineAt->is_boolean() && mineAt->get<bool>()) {
    auto* chip = new FilterChipZv(zv::tr("Your shop", "Duka lako"), false, [] {}, card);
    chip->setObjectName("zvNearbyMine");
    noDraft(chip);  // a mark on the owner's own card: a tap on it does nothing
    buttons->addWidget(chip);
  } else {
    // Decides the label and icon here. _open makes the same test on the same field, so the two
    // must change together or the button would promise something else than it does.
    const bool hasItems = _i(member(shop, "items")) >= 1;
    // `shop` refers into shops_, which a later reply can replace while this button can still be
    // tapped, so the button keeps a copy.
    const Json copy = shop;
    auto* open = new ZvWindowButton(hasItems ? zv::tr("Open the shop", "Fungua duka") : QStringLiteral("Chat"), [self, copy] {
      if (self && !self->opening_) launch(self->_open(copy));
    }, ZvWindowButton::Kind::Primary, hasItems ? ZvIcon{0xf54e} : ZvIcon{0xf075, true}, card);
    open->setObjectName("zvNearbyOpen");
    // While one shop is opening, its button shows as busy and those of the other shops are off.
    // Its own button stays enabled, but the handler above ignores taps as long as opening_ is set.
    open->setBusy(opening_ && *opening_ == id);
    open->setEnabled(!opening_ || *opening_ == id);
    buttons->addWidget(open);
  }
  const Json map = _m(shop, "map");
  const Json* exact = member(map, "exact");
  // Directions need a place marked as exact and both coordinates as numbers; an approximate place
  // gets no button.
  if (!map.empty() && exact && exact->is_boolean() && exact->get<bool>()) {
    const Json* lat = member(map, "lat");
    const Json* lng = member(map, "lng");
    if (lat && lng && lat->is_number() && lng->is_number()) {
      const std::optional<QUrl> address = mapLink(lat->get<double>(), lng->get<double>());
      auto* directions = new ZvWindowButton(zv::tr("Directions", "Njia ya kufika"), [address] {
        if (address) QDesktopServices::openUrl(*address);
      }, ZvWindowButton::Kind::Plain, ZvIcon{0xf5eb}, card);
      directions->setObjectName("zvNearbyDirections");
      buttons->addWidget(directions);
    }
  }
  buttons->addStretch();
  column->addLayout(buttons);
  return card;
}

// Gets the chat with the shop, shows the shop's page first if it has items, then closes this page
// with the chat as its result. `shop` is taken by value, since the coroutine outlives the tap that
// started it. A second call while one is running ends at once.
QCoro::Task<> NearbyScreen::_open(Json shop) {
  if (opening_ || isFinished()) co_return;
  QPointer<NearbyScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = valueText(shop, "id").value_or(QString());
  opening_ = id;
  error_.clear();
  // Draws now, so the busy button shows before the first wait.
  _draw();
  QString failure;
  try {
    ThreadPtr chat;
    const QString conversation = valueText(shop, "conversation_id").value_or(QString());
    // A chat the core already has is used as it is. Otherwise, or without a conversation id, the
    // core is asked to open one from the user record put together below.
    if (!conversation.isEmpty()) chat = core->thread(conversation);
    if (!chat) {
      Json user = Json::object();
      user["id"] = id.toStdString();
      user["name"] = text(shop, "name").value_or(QString()).toStdString();
      const std::optional<QString> key = text(shop, "public_key");
      user["public_key"] = key ? Json(key->toStdString()) : Json(nullptr);
      Json found = Json::object();
      found["conversation_id"] = conversation.isEmpty() ? Json(nullptr) : Json(conversation.toStdString());
      found["user"] = std::move(user);
      chat = co_await core->openChatWith(std::move(found));
    }
    if (!self || self->isFinished()) co_return;
    // Waits until the shop's page is closed. opening_ stays set meanwhile, so no other shop can be
    // opened from this page.
    if (_i(member(shop, "items")) >= 1) co_await openSubScreen(self, new ShopScreen(core, id));
    if (!self || self->isFinished()) co_return;
    self->opening_.reset();
    // The chat travels as a QVariant through openSubScreen to whoever opened this page.
    self->finish(QVariant::fromValue(chat));
    co_return;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self || self->isFinished()) co_return;
  // Without this reset all open buttons would stay blocked after a failure and the user could not
  // try again.
  self->opening_.reset();
  self->error_ = failure;
  self->_draw();
}

// Registers the opener under neighbour::nearby, so other pages can show this one by that key
// without including its header. The caller gets the value the page finished with, which is the
// chat after a shop was opened, or an empty value at once when no core is passed.
void useNearbyScreen() {
  setNeighbour(neighbour::nearby, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new NearbyScreen(std::move(args.core)));
  });
}

}  // namespace zv
