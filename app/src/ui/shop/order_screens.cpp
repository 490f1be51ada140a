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
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/thread/cards/card_parts.h"
#include "ui/root.h"
#include "ui/thread/bubble_cards.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "zv/platform/channel.h"

namespace zv {
namespace {

constexpr ZvIcon kOrderBag{0xf290};
constexpr ZvIcon kOrderClock{0xf017, true};
constexpr ZvIcon kOrderPaid{0xf058};
constexpr ZvIcon kOrderTruck{0xf0d1};
constexpr ZvIcon kOrderFlag{0xf11e};
constexpr ZvIcon kOrderBan{0xf05e};
constexpr ZvIcon kOrderCircle{0xf111, true};
constexpr ZvIcon kOrderStarSolid{0xf005};
constexpr ZvIcon kOrderStarOutline{0xf005, true};
constexpr ZvIcon kOrderReceipt{0xf543};
constexpr ZvIcon kOrderDetails{0xf05a};
constexpr ZvIcon kOrderSend{0xf0d1};
constexpr ZvIcon kOrderDone{0xf00c};
constexpr int kReasonMax = 200;
constexpr int kShareWaitMs = 3000;
const QColor kOrderAmber(0xFB, 0xBF, 0x24);

QLabel* orderIcon(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent) {
  QLabel* label = zvTextLabel(icon.text(), iconFont(icon, size), colour, parent, false);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QString orderText(const Json& record, std::string_view key) { return valueText(record, key).value_or(QString()); }

bool hasKey(const Json& record, std::string_view key) {
  return record.is_object() && record.contains(std::string(key)) && !record.at(std::string(key)).is_null();
}

const Json* cachedOrder(const ChatCore& core, const QString& id) {
  const auto at = core.orders().constFind(id);
  return at == core.orders().cend() ? nullptr : &*at;
}

bool openStatus(const QString& status) {
  return status == u"new" || status == u"paid" || status == u"sent";
}

// A thin line across.
class OrderRule : public QWidget {
 public:
  OrderRule(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
};

// A box tinted with a colour.
class OrderBox : public QWidget {
 public:
  OrderBox(QColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }

 private:
  QColor tint_;
};


QWidget* orderBar(ZvPage* page, QLabel** title, const QString& text) {
  auto* bar = new QWidget(page);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 10, 16, 10);
  QPointer<ZvPage> self(page);
  row->addWidget(new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [self] {
    if (self) self->finish();
  }, 17, Zv::text(), bar));
  QLabel* label = zvTextLabel(text, Zv::titleFont(18), Zv::screenText(), bar, false);
  label->setObjectName("zvPageTitle");
  row->addWidget(label, 1);
  if (title) *title = label;
  return bar;
}

QScrollArea* orderScroll(QWidget* content, QWidget* parent) {
  auto* scroll = zvScrollArea(content, parent);
  scroll->setWidgetResizable(true);
  return scroll;
}

void collectTexts(const QWidget* root, QStringList& out) {
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isHidden() && !label->text().isEmpty() && label->objectName() != QLatin1String("zvIcon"))
      out.push_back(label->text());
  }
}

Navigator* navigatorFor(QWidget* widget) {
  Navigator* navigator = widget ? Navigator::of(widget) : nullptr;
  return navigator ? navigator : appNavigator();
}

}  // namespace

// ---- reading a record

QString orderStatusText(const Json& order) {
  const QString status = orderText(order, "status");
  if (status == u"new")
    return orderText(order, "role") == u"seller" ? zv::tr("New order", "Oda mpya") : zv::tr("Waiting for the shop", "Inasubiri duka");
  if (status == u"paid") return zv::tr("Paid", "Imelipwa");
  if (status == u"sent") return zv::tr("On its way", "Iko njiani");
  if (status == u"finished") return zv::tr("Finished", "Imekamilika");
  if (status == u"cancelled") return zv::tr("Cancelled", "Imeghairiwa");
  return status;
}

QString orderPayText(const Json& order) {
  if (orderText(order, "method") == u"wallet") {
    const Json* refunded = order.is_object() && order.contains("refunded") ? &order.at("refunded") : nullptr;
    if (refunded && refunded->is_boolean() && refunded->get<bool>())
      return zv::tr("Money back in the wallet", "Pesa imerudi kwenye wallet");
    return zv::tr("Paid from the wallet", "Imelipwa kutoka wallet");
  }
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

QString orderItemText(const Json& item) {
  return orderText(item, "qty") + QStringLiteral(" x ") + orderText(item, "name");
}

QDateTime orderTime(const Json& order) {
  const QString text = orderText(order, "created_at");
  if (text.isEmpty()) return {};
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
  return time.isValid() ? time.toLocalTime() : QDateTime();
}

namespace {

std::vector<Json> itemsOf(const Json& order) {
  std::vector<Json> out;
  if (!order.is_object()) return out;
  const auto at = order.find("items");
  if (at == order.end() || !at->is_array()) return out;
  for (const Json& item : *at)
    if (item.is_object()) out.push_back(item);
  return out;
}

// A price or quantity beyond what a cart holds counts as none: the line then shows no amount.
qint64 lineAmount(const Json& item) {
  return amountIn(item, "price").value_or(0) * amountIn(item, "qty", kCartLineMax).value_or(0);
}

// An order's total or fee: never below 0, so the seller's share (total less fee) cannot overflow.
qint64 orderMoney(const Json& order, std::string_view key) {
  return amountIn(order, key, std::numeric_limits<qint64>::max()).value_or(0);
}

QWidget* labelRow(const QString& label, const QString& value, bool bold, bool wrap, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  const QFont font = bold ? zvFont(15.5, QFont::ExtraBold) : zvFont(14);
  QLabel* left = zvTextLabel(label, font, bold ? Zv::screenText() : Zv::muted(), row, wrap);
  QLabel* right = zvTextLabel(value, bold ? font : zvFont(14, QFont::DemiBold), Zv::screenText(), row, wrap);
  right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(left, wrap ? 1 : 0);
  layout->addWidget(right, 1);
  return row;
}

}  // namespace

QWidget* line(const QString& label, const QString& value, bool bold, QWidget* parent) {
  return labelRow(label, value, bold, false, parent);
}

QWidget* pair(const QString& label, const QString& value, bool bold, QWidget* parent) {
  return labelRow(label, value, bold, true, parent);
}

// ---- the card

// What the card paints for its width: text runs and icons in place, the divider and the buttons.
// Texts are shaped once per redraw; a frame only draws them.
struct OrderCard::Sheet {
  enum class Ink { Ink, Soft, Bag, State };
  struct Run {
    QStaticText text;
    QString plain;
    QFont font;
    Ink ink = Ink::Ink;
    bool icon = false;   // not read out: the text beside it says the same
    bool wrap = false;   // wraps at the card's width
    QPointF at;
    QSizeF size;
  };
  struct Button {
    ZvIcon icon;
    QString label;
    QStaticText text;
    QStaticText glyph;
    qreal textWidth = 0;
    std::function<void()> action;
    QRect rect;
  };
  bool loading = false;
  QString status;
  std::vector<Run> runs;
  std::vector<Button> buttons;
  int placedWidth = -1;
  int height = 0;
  int ruleY = -1;
  QRectF spinner;
};

namespace {

constexpr int kCardMargin = 2;
constexpr int kCardGap = 5;
constexpr int kCardButtonGap = 4;
constexpr int kCardButtonHeight = 34;
constexpr qreal kCardButtonGlyph = 12.5;

QStaticText staticRun(const QString& text, const QFont& font) {
  QStaticText run(text);
  run.setTextFormat(Qt::PlainText);
  run.setPerformanceHint(QStaticText::AggressiveCaching);
  run.prepare(QTransform(), font);
  return run;
}

OrderCard::Sheet::Run& addRun(OrderCard::Sheet& sheet, const QString& text, const QFont& font, OrderCard::Sheet::Ink ink,
                              bool icon = false) {
  OrderCard::Sheet::Run run;
  run.plain = text;
  run.font = font;
  run.ink = ink;
  run.icon = icon;
  run.text = staticRun(text, font);
  run.size = run.text.size();
  sheet.runs.push_back(std::move(run));
  return sheet.runs.back();
}

// The pointer over a button, or pressed on it, or a key focus on it: a wash like the card buttons'.
QColor cardButtonWash(bool onDark, bool down) {
  if (down) return onDark ? QColor(255, 255, 255, 0x24) : QColor(0x14, 0x10, 0x3C, 0x1F);
  return onDark ? QColor(255, 255, 255, 0x14) : QColor(0x14, 0x10, 0x3C, 0x0F);
}

void paintCardSpinner(QPainter& p, QPointF centre, qreal diameter, qreal stroke, qreal t) {
  const qreal span = 40 + 230 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
  const qreal start = 90 - 720 * t;
  const qreal r = (diameter - stroke) / 2;
  QPen pen(Zv::gold(), stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), qRound(start * 16), -qRound(span * 16));
}

// The card's lines and buttons for assistive tools: each piece is a child of the card's own entry.
class OrderPieceAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  OrderPieceAccessible(OrderCard* card, int index) : card_(card), index_(index) {}
  bool isValid() const override { return card_ && index_ < card_->pieces().size(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return card_ ? card_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return card_ ? QAccessible::queryAccessibleInterface(card_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return piece().button ? QAccessible::Button : QAccessible::StaticText; }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? piece().text : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!card_) return {};
    const QRect at = piece().rect;
    return QRect(card_->mapToGlobal(at.topLeft()), at.size());
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!card_ || !card_->isVisible()) s.invisible = true;
    const OrderCard::Piece shown = piece();
    if (shown.button) {
      s.focusable = true;
      s.focused = shown.focused;
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface && piece().button ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override {
    return piece().button ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    if (card_ && name == pressAction()) card_->pressPiece(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  OrderCard::Piece piece() const {
    if (!card_) return {};
    const QList<OrderCard::Piece> all = card_->pieces();
    return index_ < all.size() ? all.at(index_) : OrderCard::Piece{};
  }
  QPointer<OrderCard> card_;
  int index_;
};

class OrderCardAccessible : public QAccessibleWidget {
 public:
  explicit OrderCardAccessible(OrderCard* card) : QAccessibleWidget(card, QAccessible::Grouping) {}
  ~OrderCardAccessible() override {
    for (const QAccessible::Id id : std::as_const(pieces_)) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return static_cast<int>(card()->pieces().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto known = pieces_.constFind(index); known != pieces_.cend()) return QAccessible::accessibleInterface(*known);
    auto* made = new OrderPieceAccessible(card(), index);
    pieces_.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = pieces_.cbegin(); it != pieces_.cend(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = card()->mapFromGlobal(QPoint(x, y));
    const QList<OrderCard::Piece> all = card()->pieces();
    for (int i = 0; i < all.size(); ++i)
      if (all.at(i).rect.contains(at)) return child(i);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QList<OrderCard::Piece> all = card()->pieces();
    for (int i = 0; i < all.size(); ++i)
      if (all.at(i).focused) return child(i);
    return QAccessibleWidget::focusChild();
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QList<OrderCard::Piece> all = card()->pieces();
    QStringList lines;
    for (const OrderCard::Piece& piece : all)
      if (!piece.button) lines.push_back(piece.text);
    return lines.join(QStringLiteral(", "));
  }

 private:
  OrderCard* card() const { return static_cast<OrderCard*>(widget()); }
  mutable QHash<int, QAccessible::Id> pieces_;
};

QAccessibleInterface* orderCardAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("zv::OrderCard"))
    if (auto* card = qobject_cast<OrderCard*>(object)) return new OrderCardAccessible(card);
  return nullptr;
}

}  // namespace

OrderCard::OrderCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(std::move(id)), mine_(mine) {
  static const bool accessible = [] {
    QAccessible::installFactory(orderCardAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setObjectName("zvOrderCard");
  setMinimumWidth(240);
  setMaximumWidth(320);
  setMouseTracking(true);
  redraw();
}

OrderCard::~OrderCard() = default;

QSize OrderCard::sizeHint() const {
  const int width = 280;
  return {width, heightForWidth(width)};
}

int OrderCard::heightForWidth(int width) const { return placed(width).height; }

QStringList OrderCard::buttonTexts() const {
  QStringList out;
  for (const Sheet::Button& button : sheet_->buttons) out.push_back(button.label);
  return out;
}

bool OrderCard::press(const QString& text) {
  for (const Sheet::Button& button : sheet_->buttons)
    if (button.label == text) {
      const std::function<void()> action = button.action;  // a redraw may replace the button
      if (action) action();
      return true;
    }
  return false;
}

QList<OrderCard::Piece> OrderCard::pieces() const {
  const Sheet& sheet = placed(width());
  QList<Piece> out;
  for (const Sheet::Run& run : sheet.runs)
    if (!run.icon) out.push_back({run.plain, QRectF(run.at, run.size).toAlignedRect(), false});
  const bool focus = hasFocus();
  for (int i = 0; i < static_cast<int>(sheet.buttons.size()); ++i)
    out.push_back({sheet.buttons[static_cast<std::size_t>(i)].label, sheet.buttons[static_cast<std::size_t>(i)].rect, true,
                   focus && i == focused_});
  return out;
}

bool OrderCard::pressPiece(int index) {
  const QList<Piece> all = pieces();
  if (index < 0 || index >= all.size() || !all.at(index).button) return false;
  return press(all.at(index).text);
}

void OrderCard::onChanges() {
  const Json* held = core_ ? cachedOrder(*core_, id_) : nullptr;
  if (held && *held != drawn_) redraw();
}

void OrderCard::redraw() {
  itemLines_.clear();
  auto sheet = std::make_unique<Sheet>();
  const Json* held = core_ ? cachedOrder(*core_, id_) : nullptr;
  using Ink = Sheet::Ink;
  if (!held) {
    drawn_ = Json();
    sheet->loading = true;
    addRun(*sheet, zv::tr("Loading order...", "Inapakia oda..."), zvFont(13), Ink::Soft);
    sheet_ = std::move(sheet);
    hovered_ = pressed_ = focused_ = -1;
    setFocusPolicy(Qt::NoFocus);
    updateSpin();
    updateGeometry();
    update();
    if (!asked_ && core_) {
      asked_ = true;
      launch(_load());
    }
    return;
  }
  const Json order = *held;
  drawn_ = order;
  const QString status = orderText(order, "status");
  const bool seller = orderText(order, "role") == u"seller";
  const Json shop = _m(order, "shop");
  sheet->status = status;

  addRun(*sheet, kOrderBag.text(), iconFont(kOrderBag, 18), Ink::Bag, true);
  addRun(*sheet, zv::tr("Order #", "Oda #") + orderText(order, "number"), zvFont(12), Ink::Soft);
  const QFont shopFont = zvFont(15, QFont::Bold);
  addRun(*sheet, orderText(shop, "name"), shopFont, Ink::Ink).wrap = true;

  const std::vector<Json> items = itemsOf(order);
  const QFont itemFont = zvFont(13.5);
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    const QString text = orderItemText(items[i]);
    itemLines_.push_back(text);
    addRun(*sheet, text, itemFont, Ink::Ink).wrap = true;
  }
  if (items.size() > 3) {
    const qsizetype more = static_cast<qsizetype>(items.size()) - 3;
    const QString text = more == 1 ? zv::tr("1 more item", "Bidhaa 1 zaidi")
                                   : zv::tr(QString::number(more) + " more items", "Bidhaa " + QString::number(more) + " zaidi");
    itemLines_.push_back(text);
    addRun(*sheet, text, zvFont(13), Ink::Soft);
  }
  addRun(*sheet, tsh(_i(order, "total")), zvFont(19, QFont::ExtraBold), Ink::Ink);
  addRun(*sheet, orderPayText(order), zvFont(12.5), Ink::Soft).wrap = true;
  const ZvIcon stepIcon = _stepIcon(status);
  addRun(*sheet, stepIcon.text(), iconFont(stepIcon, 13), Ink::State, true);
  addRun(*sheet, orderStatusText(order), zvFont(13, QFont::DemiBold), Ink::Ink).wrap = true;

  QPointer<OrderCard> self(this);
  const QFont buttonFont = zvFont(13.5, QFont::DemiBold);
  const QFontMetricsF buttonMetrics(buttonFont);
  auto add = [&](ZvIcon glyph, const QString& label, std::function<void()> action) {
    Sheet::Button button;
    button.icon = glyph;
    button.label = label;
    button.text = staticRun(label, buttonFont);
    button.glyph = staticRun(glyph.text(), iconFont(glyph, kCardButtonGlyph));
    button.textWidth = buttonMetrics.horizontalAdvance(label);
    button.action = std::move(action);
    sheet->buttons.push_back(std::move(button));
  };
  if (seller) {
    if (status == u"new" || status == u"paid")
      add(kOrderSend, zv::tr("Mark as sent", "Weka imetumwa"), [self] {
        if (self) launch(self->_step(QStringLiteral("sent")));
      });
    else if (status == u"sent")
      add(kOrderDone, zv::tr("Mark as finished", "Weka imekamilika"), [self] {
        if (self) launch(self->_step(QStringLiteral("finished")));
      });
  } else if (status == u"finished" && !hasKey(order, "my_rating") && hasKey(shop, "id")) {
    add(kOrderStarSolid, zv::tr("Rate", "Toa nyota"), [self, order] {
      if (self) launch(self->_open(new RateShopScreen(self->core_, order)));
    });
  }
  add(kOrderDetails, zv::tr("Details", "Maelezo"), [self] {
    if (self) launch(self->_open(new OrderScreen(self->core_, self->id_)));
  });
  const int buttons = static_cast<int>(sheet->buttons.size());
  sheet_ = std::move(sheet);
  picture_ = QPixmap();
  hovered_ = pressed_ = -1;
  focused_ = hasFocus() ? std::min(std::max(focused_, 0), buttons - 1) : -1;
  setFocusPolicy(Qt::TabFocus);
  updateSpin();
  updateGeometry();
  update();
}

// Places the runs and buttons for a width; done again only when the width changes.
const OrderCard::Sheet& OrderCard::placed(int width) const {
  Sheet& sheet = *sheet_;
  width = std::max(width, minimumWidth());
  if (sheet.placedWidth == width) return sheet;
  sheet.placedWidth = width;
  const qreal inner = width - 2 * kCardMargin;
  auto lineHeight = [](const Sheet::Run& run) { return qreal(QFontMetrics(run.font).height()); };
  // Long names, items and states wrap rather than being cut.
  auto fit = [](Sheet::Run& run, qreal room) {
    if (!run.wrap) return;
    run.text.setTextWidth(room);
    run.text.prepare(QTransform(), run.font);
    run.size = run.text.size();
  };
  if (sheet.loading) {
    Sheet::Run& text = sheet.runs.front();
    const qreal row = std::max<qreal>(14, lineHeight(text));
    const qreal top = kCardMargin + 6;
    sheet.spinner = QRectF(kCardMargin + 4, top + (row - 14) / 2, 14, 14);
    text.at = QPointF(kCardMargin + 4 + 14 + 8, top + (row - text.size.height()) / 2);
    sheet.height = int(std::ceil(top + row + 6 + kCardMargin));
    return sheet;
  }
  // Runs in order: bag, number, shop, item lines, total, payment, status icon, status.
  std::vector<Sheet::Run>& runs = sheet.runs;
  qreal y = kCardMargin;
  Sheet::Run& bag = runs[0];
  Sheet::Run& number = runs[1];
  Sheet::Run& shop = runs[2];
  const qreal nameX = kCardMargin + 24 + 10;
  fit(shop, inner - (nameX - kCardMargin));
  const qreal names = lineHeight(number) + 1 + std::max(shop.size.height(), lineHeight(shop));
  const qreal head = std::max(names, lineHeight(bag));
  bag.at = QPointF(kCardMargin + (24 - bag.size.width()) / 2, y + (head - bag.size.height()) / 2);
  number.at = QPointF(nameX, y + (head - names) / 2);
  shop.at = QPointF(nameX, number.at.y() + lineHeight(number) + 1);
  y += head + kCardGap;
  const std::size_t statusIcon = runs.size() - 2;
  for (std::size_t i = 3; i < statusIcon; ++i) {
    Sheet::Run& run = runs[i];
    fit(run, inner);
    run.at = QPointF(kCardMargin, y);
    y += std::max(run.size.height(), lineHeight(run)) + kCardGap;
  }
  Sheet::Run& icon = runs[statusIcon];
  Sheet::Run& state = runs[statusIcon + 1];
  fit(state, inner - icon.size.width() - 6);
  const qreal stateRow = std::max({lineHeight(icon), lineHeight(state), state.size.height()});
  icon.at = QPointF(kCardMargin, y + 2 + (stateRow - icon.size.height()) / 2);
  state.at = QPointF(kCardMargin + icon.size.width() + 6, y + 2 + (stateRow - state.size.height()) / 2);
  y += 2 + stateRow + 2 + kCardGap;
  sheet.ruleY = int(std::round(y));
  y = sheet.ruleY + 1 + kCardGap;
  // The buttons in rows that wrap.
  int x = 0, rowTop = int(std::round(y)), rowHeight = 0;
  for (Sheet::Button& button : sheet.buttons) {
    const int w = std::min(int(std::ceil(button.textWidth)) + 36, std::max(1, int(inner)));
    if (x > 0 && x + w > inner) {
      x = 0;
      rowTop += rowHeight + kCardButtonGap;
      rowHeight = 0;
    }
    button.rect = QRect(kCardMargin + x, rowTop, w, kCardButtonHeight);
    x += w + kCardButtonGap;
    rowHeight = std::max(rowHeight, kCardButtonHeight);
  }
  sheet.height = rowTop + rowHeight + kCardMargin;
  return sheet;
}

// A frame that only moves the card draws its last picture; texts are drawn again when the card, its
// size, its colours or a button's state change.
void OrderCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (sheet_->loading) {
    paintSheet(p);
    return;
  }
  const qreal dpr = p.device()->devicePixelRatioF();
  const bool keyed = keyFocus_ && hasFocus();
  const std::size_t stamp =
      qHashMulti(0, width(), height(), dpr, hovered_, pressed_, down_, keyed ? focused_ : -1, _ink(mine_).rgba(),
                 _soft(mine_).rgba(), Zv::gold().rgba(), Zv::border().rgba(), Zv::ok().rgba(), Zv::bad().rgba());
  if (picture_.isNull() || stamp != pictureStamp_) {
    picture_ = QPixmap(QSizeF(QSizeF(size()) * dpr).toSize());
    picture_.setDevicePixelRatio(dpr);
    picture_.fill(Qt::transparent);
    QPainter into(&picture_);
    paintSheet(into);
    pictureStamp_ = stamp;
  }
  p.drawPixmap(0, 0, picture_);
}

void OrderCard::paintSheet(QPainter& p) const {
  const Sheet& sheet = placed(width());
  const QColor ink = _ink(mine_), soft = _soft(mine_);
  const QColor accent = mine_ ? QColor(Qt::white) : Zv::gold();
  if (sheet.loading) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = spin_ ? spin_->currentValue().toReal() : 0.0;
    paintCardSpinner(p, sheet.spinner.center(), 12, 1.5, t);
  }
  QColor state = soft;
  if (sheet.status == u"cancelled") state = Zv::bad();
  else if (sheet.status == u"paid" || sheet.status == u"finished") state = Zv::ok();
  for (const Sheet::Run& run : sheet.runs) {
    switch (run.ink) {
      case Sheet::Ink::Ink: p.setPen(ink); break;
      case Sheet::Ink::Soft: p.setPen(soft); break;
      case Sheet::Ink::Bag: p.setPen(accent); break;
      case Sheet::Ink::State: p.setPen(state); break;
    }
    p.setFont(run.font);
    p.drawStaticText(run.at, run.text);
  }
  if (sheet.ruleY >= 0) {
    QColor rule = Zv::border();
    if (mine_) {
      rule = Qt::white;
      rule.setAlphaF(0.24);
    }
    p.fillRect(QRect(0, sheet.ruleY, width(), 1), rule);
  }
  const bool keyed = keyFocus_ && hasFocus();
  for (int i = 0; i < static_cast<int>(sheet.buttons.size()); ++i) {
    const Sheet::Button& button = sheet.buttons[static_cast<std::size_t>(i)];
    const bool down = i == pressed_ && down_;
    if (down || i == hovered_ || (keyed && i == focused_)) p.fillRect(button.rect, cardButtonWash(mine_, down));
    const qreal start = button.rect.left() + (button.rect.width() - button.textWidth - 20) / 2;
    const QSizeF glyph = button.glyph.size();
    p.setPen(accent);
    p.setFont(iconFont(button.icon, kCardButtonGlyph));
    p.drawStaticText(QPointF(start + (14 - glyph.width()) / 2, button.rect.top() + (kCardButtonHeight - glyph.height()) / 2),
                     button.glyph);
    p.setFont(zvFont(13.5, QFont::DemiBold));
    p.drawStaticText(QPointF(start + 20, button.rect.top() + (kCardButtonHeight - button.text.size().height()) / 2),
                     button.text);
  }
}

void OrderCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placed(width());
}

void OrderCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateSpin();
}

void OrderCard::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  picture_ = QPixmap();
  updateSpin();
  setHovered(-1);
}

// The loading spinner turns only while the card is on show.
void OrderCard::updateSpin() {
  const bool spinning = sheet_ && sheet_->loading && isVisible();
  if (spinning && !spin_) {
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1200);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(sheet_->spinner.toAlignedRect().adjusted(-2, -2, 2, 2)); });
    spin_->start();
  } else if (!spinning && spin_) {
    delete spin_;
    spin_ = nullptr;
  }
}

int OrderCard::buttonAt(QPointF point) const {
  const Sheet& sheet = placed(width());
  for (int i = 0; i < static_cast<int>(sheet.buttons.size()); ++i)
    if (QRectF(sheet.buttons[static_cast<std::size_t>(i)].rect).contains(point)) return i;
  return -1;
}

void OrderCard::setHovered(int button) {
  if (button == hovered_) return;
  hovered_ = button;
  setCursor(button >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void OrderCard::setFocusButton(int button) {
  focused_ = button;
  update();
  if (QAccessible::isActive() && button >= 0) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(static_cast<int>(pieces().size() - sheet_->buttons.size()) + button);
    QAccessible::updateAccessibility(&event);
  }
}

void OrderCard::mousePressEvent(QMouseEvent* event) {
  const int at = event->button() == Qt::LeftButton ? buttonAt(event->position()) : -1;
  if (at < 0) {
    event->ignore();  // the list's own gestures
    return;
  }
  pressed_ = at;
  down_ = true;
  update();
  event->accept();
}

void OrderCard::mouseMoveEvent(QMouseEvent* event) {
  const int at = buttonAt(event->position());
  setHovered(at);
  if (pressed_ < 0) {
    event->ignore();
    return;
  }
  const bool down = at == pressed_;
  if (down != down_) {
    down_ = down;
    update();
  }
  event->accept();
}

void OrderCard::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_ < 0 || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const int was = std::exchange(pressed_, -1);
  const bool clicked = buttonAt(event->position()) == was;
  down_ = false;
  update();
  event->accept();
  if (clicked && was < static_cast<int>(sheet_->buttons.size())) {
    const std::function<void()> action = sheet_->buttons[static_cast<std::size_t>(was)].action;
    if (action) action();
  }
}

void OrderCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovered(-1);
}

void OrderCard::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool activate = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
  if (!activate || focused_ < 0 || focused_ >= static_cast<int>(sheet_->buttons.size()) || event->isAutoRepeat()) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  const std::function<void()> action = sheet_->buttons[static_cast<std::size_t>(focused_)].action;
  if (action) action();
}

void OrderCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  keyFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  const int count = static_cast<int>(sheet_->buttons.size());
  if (count == 0) return;
  setFocusButton(reason == Qt::BacktabFocusReason ? count - 1 : std::clamp(focused_, 0, count - 1));
}

void OrderCard::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// Tab walks through the card's buttons before it leaves the card.
bool OrderCard::focusNextPrevChild(bool next) {
  const int count = static_cast<int>(sheet_->buttons.size());
  const int to = focused_ + (next ? 1 : -1);
  if (hasFocus() && focused_ >= 0 && to >= 0 && to < count) {
    keyFocus_ = true;
    setFocusButton(to);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

QCoro::Task<> OrderCard::_load() {
  QPointer<OrderCard> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  loading_ = true;
  bool got = false;
  try {
    co_await core->orderGet(id);
    got = true;
  } catch (const std::exception&) {
    // The card keeps its loading line.
  }
  if (!self) co_return;
  self->loading_ = false;
  if (got) self->redraw();
}

QCoro::Task<> OrderCard::_step(QString to) {
  // A second press while a step is on its way would ask for it twice.
  if (stepping_) co_return;
  stepping_ = true;
  QPointer<OrderCard> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  std::exception_ptr failure;
  try {
    co_await core->orderStep(id, to);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  self->stepping_ = false;
  if (failure) _say(self.data(), failure);
  self->redraw();
}

QCoro::Task<> OrderCard::_open(ZvPage* screen) {
  QPointer<OrderCard> self(this);
  Navigator* navigator = navigatorFor(this);
  if (!navigator) {
    delete screen;
    co_return;
  }
  co_await navigator->push(screen);
  if (self) self->redraw();
}

// ---- the order screen

OrderScreen::OrderScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvOrderScreen");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(orderBar(this, &title_, QString()));
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);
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

bool OrderScreen::buttonEnabled(const QString& text) const {
  for (const auto& button : buttons_)
    if (button && button->text() == text) return button->isEnabled() && !button->busy();
  return false;
}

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
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  bool got = false;
  try {
    co_await core->orderGet(id);
    got = true;
  } catch (const std::exception&) {
    // What is cached stays on show.
  }
  if (got && self && !self->isFinished()) self->redraw();
}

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
  buttons_.clear();
  while (stack_->count()) {
    QWidget* old = stack_->widget(0);
    stack_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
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
    const QDateTime now = appTime().wallNow().toLocalTime();
    const QString when = made.date() == now.date() ? clock(made) : dayLabel(made, now) + QStringLiteral(", ") + clock(made);
    QLabel* time = zvTextLabel(when, zvFont(12.5), Zv::muted(), head, false);
    time->setObjectName("zvOrderTime");
    who->addWidget(time);
  }
  headRow->addLayout(who, 1);
  auto* chip = new OrderBox(Zv::surface2(), head);
  auto* chipRow = new QHBoxLayout(chip);
  chipRow->setContentsMargins(10, 5, 10, 5);
  chipRow->setSpacing(6);
  QColor chipColour = Zv::muted();
  if (status == u"cancelled") chipColour = Zv::bad();
  else if (status == u"paid" || status == u"finished") chipColour = Zv::ok();
  QLabel* chipIcon = orderIcon(_stepIcon(status), 12, chipColour, chip);
  chipIcon->setObjectName("zvIcon");
  chipRow->addWidget(chipIcon);
  QLabel* chipText = zvTextLabel(orderStatusText(order), zvFont(12.5, QFont::DemiBold), Zv::screenText(), chip, false);
  chipText->setObjectName("zvOrderStatus");
  chipRow->addWidget(chipText);
  headRow->addWidget(chip, 0, Qt::AlignTop);
  column->addWidget(head);

  for (const Json& item : itemsOf(order)) column->addWidget(line(orderItemText(item), tsh(lineAmount(item)), false, content));
  column->addWidget(new OrderRule(Zv::border(), content));
  const qint64 total = orderMoney(order, "total"), fee = orderMoney(order, "fee");
  column->addWidget(line(zv::tr("Total", "Jumla"), tsh(total), true, content));
  if (seller && fee > 0) {
    column->addWidget(line(zv::tr("Zelvoran fee", "Ada ya Zelvoran"), QStringLiteral("-") + tsh(fee), false, content));
    column->addWidget(line(zv::tr("To your wallet", "Kwenye wallet yako"), tsh(total - fee), false, content));
  }
  column->addWidget(zvTextLabel(orderPayText(order), zvFont(13.5), Zv::muted(), content));
  const QString note = orderText(order, "note");
  if (!note.isEmpty()) {
    auto* box = new OrderBox(Zv::surface2(), content);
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
    auto* box = new OrderBox(tint, content);
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    const QString by = orderText(order, "cancelled_by") == u"buyer"
                           ? zv::tr("Cancelled by the customer", "Imeghairiwa na mteja")
                           : zv::tr("Cancelled by the shop", "Imeghairiwa na duka");
    inside->addWidget(zvTextLabel(by, zvFont(14, QFont::DemiBold), Zv::bad(), box));
    const QString reason = orderText(order, "cancel_reason");
    if (!reason.isEmpty()) inside->addWidget(zvTextLabel(reason, zvFont(13.5), Zv::screenText(), box));
    column->addWidget(box);
  }
  if (!seller && status == u"paid")
    column->addWidget(zvTextLabel(zv::tr("Need to cancel? Ask the shop in the chat. When it cancels, the money comes back to "
                                        "your wallet.",
                                        "Unahitaji kughairi? Liulize duka kwenye chat. Likighairi, pesa itarudi kwenye "
                                        "wallet yako."),
                                 zvFont(13), Zv::muted(), content));

  column->addSpacing(8);
  QPointer<OrderScreen> self(this);
  if (seller && (status == u"new" || status == u"paid")) {
    auto* sent = new BrandButton(zv::tr("Mark as sent", "Weka imetumwa"), [self] {
      if (self && !self->busy_) launch(self->_step(QStringLiteral("sent")));
    }, content);
    buttons_.push_back(sent);
    column->addWidget(sent);
  }
  if (seller && openStatus(status)) {
    auto* finished = new ZvWindowButton(zv::tr("Mark as finished", "Weka imekamilika"), [self] {
      if (self && !self->busy_) launch(self->_step(QStringLiteral("finished")));
    }, ZvWindowButton::Kind::Plain, kOrderDone, content);
    finished->setProperty("zvBusyGuard", true);
    buttons_.push_back(finished);
    column->addWidget(finished);
  }
  if (!seller && status == u"finished" && hasKey(shop, "id")) {
    const QString label = hasKey(order, "my_rating") ? zv::tr("Change my rating", "Badilisha nyota zangu")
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
  setBusy(busy_);
}

QCoro::Task<> OrderScreen::_step(QString to, QString reason) {
  if (busy_) co_return;
  QPointer<OrderScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  setBusy(true);
  std::exception_ptr failure;
  try {
    co_await core->orderStep(id, to, reason);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) _say(self.data(), failure);
  self->busy_ = false;
  self->redraw();
}

QCoro::Task<> OrderScreen::_cancel() {
  QPointer<OrderScreen> self(this);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(zvTextLabel(zv::tr("Why? (optional)", "Kwa nini? (si lazima)"), zvFont(13, QFont::DemiBold),
                               Zv::muted(), body));
  auto* field = new QLineEdit(body);
  field->setObjectName("zvCancelReason");
  limitField(field, kReasonMax);
  field->setPlaceholderText(zv::tr("e.g. Out of stock", "mfano Imeisha dukani"));
  column->addWidget(field);
  QPointer<QWidget> window(body);
  QPointer<QLineEdit> reasonField(field);
  column->addWidget(new ZvWindowButton(zv::tr("Cancel order", "Ghairi oda"), [window, reasonField] {
    if (window) closeZvWindow(window, reasonField ? QVariant(reasonField->text()) : QVariant(QString()));
  }, ZvWindowButton::Kind::Primary, {}, body));
  const QVariant answer = co_await showZvWindow(this, trTitle("Cancel order", "Ghairi oda"), kOrderBan, Zv::avatar(1), body);
  if (!self || self->isFinished() || answer.typeId() != QMetaType::QString) co_return;
  co_await self->_cancelWith(answer.toString());
}

QCoro::Task<> OrderScreen::_cancelWith(QString field) { return _step(QStringLiteral("cancelled"), cutCodePoints(field.trimmed(), kReasonMax)); }

QCoro::Task<> OrderScreen::_rate() {
  const Json* held = cachedOrder(*core_, id_);
  if (!held) co_return;
  QPointer<OrderScreen> self(this);
  Navigator* navigator = navigatorFor(this);
  if (!navigator) co_return;
  co_await navigator->push(new RateShopScreen(core_, *held));
  if (self && !self->isFinished()) self->redraw();
}

QCoro::Task<> OrderScreen::_receipt() {
  const Json* held = cachedOrder(*core_, id_);
  if (!held) co_return;
  Navigator* navigator = navigatorFor(this);
  if (!navigator) co_return;
  co_await navigator->push(new ReceiptScreen(*held));
}

// ---- rating the shop

RateShopScreen::RateShopScreen(std::shared_ptr<ChatCore> core, Json order, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), order_(std::move(order)) {
  setObjectName("zvRateShopScreen");
  const Json earlier = _m(order_, "my_rating");
  stars_ = static_cast<int>(std::clamp<qint64>(_i(earlier, "stars"), 0, 5));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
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
  drawStars();
}

void RateShopScreen::setStars(int stars) {
  stars_ = std::clamp(stars, 0, 5);
  drawStars();
}

void RateShopScreen::drawStars() {
  for (int n = 1; n <= static_cast<int>(starButtons_.size()); ++n)
    static_cast<ToolButton*>(starButtons_[n - 1])->setIcon(n <= stars_ ? kOrderStarSolid : kOrderStarOutline);
}

QCoro::Task<> RateShopScreen::_save() {
  if (busy_) co_return;
  if (stars_ < 1) {
    _say(this, zv::tr("Choose 1 to 5 stars.", "Chagua nyota 1 hadi 5."));
    co_return;
  }
  QPointer<RateShopScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  save_->setBusy(true);
  Json request = Json::object();
  request["order"] = order_.is_object() && order_.contains("id") ? order_.at("id") : Json();
  request["stars"] = stars_;
  request["comment"] = comment_->toPlainText().trimmed().toStdString();
  const QString key = orderText(order_, "id");
  std::exception_ptr failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("shop_rate"), std::move(request));
    const Json* order = member(reply, "order");
    if (order && order->is_object() && !key.isEmpty()) {
      Json kept = *order;
      kept["id"] = key.toStdString();
      core->keepWrittenOrder(key, std::move(kept));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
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
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(orderBar(this, nullptr, title()));
  auto* content = new QWidget;
  body_ = content;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(22, 12, 22, 24);
  body->setSpacing(6);
  auto* logo = new QLabel(content);
  logo->setObjectName("zvIcon");
  const QPixmap picture(assetFile(zvLogo()));
  if (!picture.isNull()) {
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
  const QString customer = orderText(_m(order_, "buyer"), "name");
  body->addWidget(pair(zv::tr("Shop", "Duka"), orderText(_m(order_, "shop"), "name"), false, content));
  body->addWidget(pair(zv::tr("Customer", "Mteja"), customer.isEmpty() ? QStringLiteral("-") : customer, false, content));
  body->addWidget(pair(zv::tr("Status", "Hali"), orderStatusText(order_), false, content));
  body->addWidget(pair(zv::tr("Payment", "Malipo"), orderPayText(order_), false, content));
  auto* first = new OrderRule(Zv::border(), content);
  first->setObjectName("zvReceiptRule");
  body->addWidget(first);
  for (const Json& item : itemsOf(order_)) body->addWidget(pair(orderItemText(item), tsh(lineAmount(item)), false, content));
  auto* second = new OrderRule(Zv::border(), content);
  second->setObjectName("zvReceiptRule");
  body->addWidget(second);
  const qint64 total = orderMoney(order_, "total"), fee = orderMoney(order_, "fee");
  body->addWidget(pair(zv::tr("Total", "Jumla"), tsh(total), true, content));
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

QString ReceiptScreen::textOf(const Json& order) {
  const QString customer = orderText(_m(order, "buyer"), "name");
  QString out;
  out += QStringLiteral("Zelvoran · ") + zv::tr("Receipt", "Risiti") + QStringLiteral(" #") + orderText(order, "number") + '\n';
  out += zv::tr("Shop", "Duka") + QStringLiteral(": ") + orderText(_m(order, "shop"), "name") + '\n';
  out += zv::tr("Customer", "Mteja") + QStringLiteral(": ") + (customer.isEmpty() ? QStringLiteral("-") : customer) + '\n';
  out += zv::tr("Status", "Hali") + QStringLiteral(": ") + orderStatusText(order) + '\n';
  out += zv::tr("Payment", "Malipo") + QStringLiteral(": ") + orderPayText(order) + '\n';
  out += '\n';
  for (const Json& item : itemsOf(order)) out += orderItemText(item) + QStringLiteral("  ") + tsh(lineAmount(item)) + '\n';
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
  if (!messenger) {
    _copy();
    return;
  }
  // The host answers once; without an answer in time the text goes to the clipboard all the same.
  auto settled = std::make_shared<bool>(false);
  auto fallBack = [self, settled](bool shared) {
    if (*settled) return;
    *settled = true;
    if (!shared && self) self->_copy();
  };
  QTimer::singleShot(kShareWaitMs, this, [fallBack] { fallBack(false); });
  try {
    const ChannelMap arguments{{"text", _text().toStdString()}};
    MethodChannel(messenger, "zelvoran/crypto").invokeMethod("share", arguments, [fallBack](MethodAnswer reply) {
      // Answers may come from another thread; the outcome is handled on the UI thread.
      QMetaObject::invokeMethod(qApp, [fallBack, ok = reply.ok()] { fallBack(ok); }, Qt::QueuedConnection);
    });
  } catch (...) {
    fallBack(false);
  }
}

// ---- plugging in

void registerOrderScreens() {
  registerMessageCard(QStringLiteral("order"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    if (id.isEmpty() || !args.core) return nullptr;
    auto* card = new OrderCard(args.core, id, args.mine, parent);
    if (args.changes) QObject::connect(args.changes, SIGNAL(changed()), card, SLOT(onChanges()));
    return card;
  });
}

}  // namespace zv
