/*
 * Shows an order in a chat as one self-painted widget and registers it for "order" messages.
 * `redraw` turns the order held in the core's cache into a `Sheet` of text runs and buttons;
 * `placed` gives them positions for a width, and painting, hit tests and the accessible pieces
 * read those positions. With no order in the cache, the card shows a loading line and `_load`
 * fetches it. The buttons start `_step` or `_open`, which redraw when they end. Each redraw
 * replaces the `Sheet`, so a reference into it must not be kept across an action.
 */
#include "ui/shop/order_card.h"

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
#include "ui/kit/controls.h"
#include "ui/kit/card_parts.h"
#include "base/text_lines.h"
#include "ui/kit/bubble_cards.h"
#include "zv/platform/channel.h"
#include "ui/shop/order_parts.h"

namespace zv {

// ---- the card

// What the card paints for its width: text runs and icons in place, the divider and the buttons.
// Texts are shaped once per redraw; a frame only draws them.
struct OrderCard::Sheet {
  // Names a role and not a colour. `paintSheet` looks the colour up at each painting, so a change
  // of theme needs no new sheet.
  enum class Ink { Ink, Soft, Bag, State };
  struct Run {
    QStaticText text;
    // The text before any line breaking. `fit` starts from it for each new width, and assistive
    // tools read it.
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
    // Measured once in `redraw`, then used both for the button's width in `placed` and for
    // centring its content in `paintSheet`, so the two agree.
    qreal textWidth = 0;
    std::function<void()> action;
    QRect rect;
  };
  bool loading = false;
  QString status;
  std::vector<Run> runs;
  std::vector<Button> buttons;
  // No real width equals -1, so a fresh sheet is laid out at the first call of `placed`.
  int placedWidth = -1;
  int height = 0;
  // Stays at -1 on the loading card, which has no divider to draw.
  int ruleY = -1;
  QRectF spinner;
};

namespace {

constexpr int kCardMargin = 2;
constexpr int kCardGap = 5;
constexpr int kCardButtonGap = 4;
constexpr int kCardButtonHeight = 34;
constexpr qreal kCardButtonGlyph = 12.5;

// Plain text is forced because `QStaticText` otherwise guesses the format, and a shop or item name
// that looks like markup would be shown as rich text. The text is shaped here for `font`; the
// painter must have the same font set when drawing, or it is shaped again.
QStaticText staticRun(const QString& text, const QFont& font) {
  QStaticText run(text);
  run.setTextFormat(Qt::PlainText);
  run.setPerformanceHint(QStaticText::AggressiveCaching);
  run.prepare(QTransform(), font);
  return run;
}

// Gives a reference into the vector, so a caller may set `wrap` on it at once but must not keep
// it: the next `addRun` can move the runs elsewhere.
OrderCard::Sheet::Run& addRun(OrderCard::Sheet& sheet, const QString& text, const QFont& font, OrderCard::Sheet::Ink ink,
                              bool icon = false) {
  OrderCard::Sheet::Run run;
  run.plain = text;
  run.font = font;
  run.ink = ink;
  run.icon = icon;
  run.text = staticRun(oneLine(text), font);  // a run that wraps takes its lines in fit()
  run.size = run.text.size();
  sheet.runs.push_back(std::move(run));
  return sheet.runs.back();
}

// The pointer over a button, or pressed on it, or a key focus on it: a wash like the card buttons'.
QColor cardButtonWash(bool onDark, bool down) {
  // The pressed wash is the stronger one: alpha 36 against 20 on a dark card, 31 against 15 on a
  // light one.
  if (down) return onDark ? QColor(255, 255, 255, 0x24) : QColor(0x14, 0x10, 0x3C, 0x1F);
  return onDark ? QColor(255, 255, 255, 0x14) : QColor(0x14, 0x10, 0x3C, 0x0F);
}

// `t` runs from 0 to 1 for one loop. The arc is 40 degrees long at 0, 270 at 0.5 and 40 again at
// 1, while its start goes from 90 to -630 degrees, two full turns, so the end of a loop meets its
// beginning without a jump.
void paintCardSpinner(QPainter& p, QPointF centre, qreal diameter, qreal stroke, qreal t) {
  const qreal span = 40 + 230 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
  const qreal start = 90 - 720 * t;
  // The radius runs to the middle of the stroke, so that the outer edge keeps the diameter: 12
  // with a stroke of 1.5 gives 5.25, and half the stroke more makes 6.
  const qreal r = (diameter - stroke) / 2;
  QPen pen(Zv::gold(), stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // `drawArc` counts in sixteenths of a degree, and a negative span runs clockwise.
  p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), qRound(start * 16), -qRound(span * 16));
}

// The card's lines and buttons for assistive tools: each piece is a child of the card's own entry.
class OrderPieceAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds just the card and a position, and looks the piece up anew at each question. After a
  // redraw the same object therefore describes whatever now stands at that position.
  OrderPieceAccessible(OrderCard* card, int index) : card_(card), index_(index) {}
  // A redraw can leave fewer pieces than before, and an entry past the new end then reports itself
  // as invalid.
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
  // Pieces are kept in the card's coordinates, while assistive tools expect those of the screen.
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
    // The cast matters with two base classes: the caller gets a `void*`, which has to point at the
    // action part of the object and not at its start.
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
  // A card that is gone or a position past the end gives an empty piece, so the callers above need
  // no test of their own for the index.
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
    // `registerAccessibleInterface` put the pieces into Qt's cache under these ids, so they have
    // to be taken out and deleted here or they would outlive the card's entry.
    for (const QAccessible::Id id : std::as_const(pieces_)) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return static_cast<int>(card()->pieces().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // The same position gives the same object each time, so a tool that keeps a child or compares
    // two of them gets stable answers.
    if (const auto known = pieces_.constFind(index); known != pieces_.cend()) return QAccessible::accessibleInterface(*known);
    auto* made = new OrderPieceAccessible(card(), index);
    pieces_.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
  }
  // Knows only the children that have been asked for through `child`; any other interface gives
  // -1.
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
  // The card's own name is its text lines joined with commas. The buttons are left out, since they
  // are read as children with their own role.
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

// Qt asks the installed factories for each object that needs an interface; null for a foreign key
// lets it go on to the others.
QAccessibleInterface* orderCardAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("zv::OrderCard"))
    if (auto* card = qobject_cast<OrderCard*>(object)) return new OrderCardAccessible(card);
  return nullptr;
}

}  // namespace

OrderCard::OrderCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(std::move(id)), mine_(mine) {
  // The static makes the factory be installed once for the process, however many cards are
  // created.
  static const bool accessible = [] {
    QAccessible::installFactory(orderCardAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setObjectName("zvOrderCard");
  setMinimumWidth(240);
  setMaximumWidth(320);
  setMouseTracking(true);
  // From here on `sheet_` is set, either to the loading sheet or to the order's, and the other
  // methods rely on that when they use it without a test.
  redraw();
}

OrderCard::~OrderCard() = default;

QSize OrderCard::sizeHint() const {
  const int width = 280;
  return {width, heightForWidth(width)};
}

// Asking for a height really moves the runs and buttons to that width, and they stay there until
// another width is asked for. Code that reads positions therefore calls `placed(width())` first.
int OrderCard::heightForWidth(int width) const { return placed(width).height; }

QStringList OrderCard::buttonTexts() const {
  QStringList out;
  for (const Sheet::Button& button : sheet_->buttons) out.push_back(button.label);
  return out;
}

// Finds the button by its label and runs the first match, so two buttons with the same label on a
// card could not be told apart. False means that no button has this text.
bool OrderCard::press(const QString& text) {
  for (const Sheet::Button& button : sheet_->buttons)
    if (button.label == text) {
      const std::function<void()> action = button.action;  // a redraw may replace the button
      if (action) action();
      return true;
    }
  return false;
}

// Lists the text lines first and then the buttons in their order, without the icons.
// `setFocusButton` computes a child's position from this order, so the two must change together.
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
  // The signal may come for changes to something else, so the card is built again just when its
  // own order differs from the one drawn. An order missing from the cache leaves the card as it
  // is.
  if (held && *held != drawn_) redraw();
}

void OrderCard::redraw() {
  itemLines_.clear();
  auto sheet = std::make_unique<Sheet>();
  const Json* held = core_ ? cachedOrder(*core_, id_) : nullptr;
  using Ink = Sheet::Ink;
  if (!held) {
    // An empty value differs from any order object, so `onChanges` will redraw as soon as the
    // order turns up in the cache.
    drawn_ = Json();
    sheet->loading = true;
    addRun(*sheet, zv::tr("Loading order...", "Inapakia oda..."), zvFont(13), Ink::Soft);
    sheet_ = std::move(sheet);
    // The loading sheet has no buttons, so an index kept from an earlier sheet would point at
    // nothing; for the same reason the card takes no focus.
    hovered_ = pressed_ = focused_ = -1;
    setFocusPolicy(Qt::NoFocus);
    updateSpin();
    updateGeometry();
    update();
    if (!asked_ && core_) {
      // Set before the launch, so that a later redraw that still finds no order does not start a
      // second load. After a failed load this also keeps the card from asking again by itself.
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

  // `placed` finds the first three runs and the last two by their position. A new line has to be
  // added between the shop's name and the status icon, or the layout would mix them up.
  addRun(*sheet, kOrderBag.text(), iconFont(kOrderBag, 18), Ink::Bag, true);
  addRun(*sheet, zv::tr("Order #", "Oda #") + orderText(order, "number"), zvFont(12), Ink::Soft);
  const QFont shopFont = zvFont(15, QFont::Bold);
  addRun(*sheet, orderText(shop, "name"), shopFont, Ink::Ink).wrap = true;

  const std::vector<Json> items = orderItems(order);
  const QFont itemFont = zvFont(13.5);
  // At most three items are listed and the rest are counted: five items show three lines and "2
  // more items", four show "1 more item".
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
  // The icon alone takes the colour of the status; the words beside it keep the normal ink.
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
  // The seller moves an order from new or paid to sent, and from sent to finished; in any other
  // status there is no step to offer. The buyer gets "Rate" on a finished order without a rating
  // of their own, provided that the shop has an id.
  if (seller) {
    // No next step while one is on its way: its press would be dropped (the card redraws when it ends).
    if (!stepping_ && (status == u"new" || status == u"paid"))
      add(kOrderSend, zv::tr("Mark as sent", "Weka imetumwa"), [self] {
        if (self) launch(self->_step(QStringLiteral("sent")));
      });
    else if (!stepping_ && status == u"sent")
      add(kOrderDone, zv::tr("Mark as finished", "Weka imekamilika"), [self] {
        if (self) launch(self->_step(QStringLiteral("finished")));
      });
  } else if (status == u"finished" && !orderHasKey(order, "my_rating") && orderHasKey(shop, "id")) {
    add(kOrderStarSolid, zv::tr("Rate", "Toa nyota"), [self, order] {
      if (self) launch(self->_open(new RateShopScreen(self->core_, order)));
    });
  }
  // Added for either role and any status, so a loaded card has at least one button. The focus
  // index below relies on this, as the upper limit would otherwise be -1.
  add(kOrderDetails, zv::tr("Details", "Maelezo"), [self] {
    if (self) launch(self->_open(new OrderScreen(self->core_, self->id_)));
  });
  const int buttons = static_cast<int>(sheet->buttons.size());
  sheet_ = std::move(sheet);
  // The stamp in `paintEvent` does not cover the texts, so without this a card of unchanged size
  // would keep showing the old order.
  picture_ = QPixmap();
  // A press begun on the old buttons is dropped, so its release cannot run an action of the new
  // ones.
  hovered_ = pressed_ = -1;
  // Keeps the keyboard focus on a button that exists: with focus on the second of two buttons and
  // one left after the redraw, it moves to index 0. A card without focus gets -1.
  focused_ = hasFocus() ? std::min(std::max(focused_, 0), buttons - 1) : -1;
  setFocusPolicy(Qt::TabFocus);
  updateSpin();
  updateGeometry();
  update();
}

// Places the runs and buttons for a width; done again only when the width changes.
const OrderCard::Sheet& OrderCard::placed(int width) const {
  Sheet& sheet = *sheet_;
  // A layout may ask for less than the card can use, so narrower widths are all placed as the
  // minimum width.
  width = std::max(width, minimumWidth());
  if (sheet.placedWidth == width) return sheet;
  sheet.placedWidth = width;
  const qreal inner = width - 2 * kCardMargin;
  // The font's height serves as the least height of a line, so a run with an empty text still
  // keeps its place.
  auto lineHeight = [](const Sheet::Run& run) { return qreal(QFontMetrics(run.font).height()); };
  // Long names, items and states wrap rather than being cut.
  auto fit = [](Sheet::Run& run, qreal room) {
    if (!run.wrap) return;
    run.text.setText(brokenLines(run.plain));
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
  // The name gets what the icon column leaves: at a width of 280 the inner width is 276, and 242
  // remain beside the 24 wide icon column and its gap of 10.
  fit(shop, inner - (nameX - kCardMargin));
  const qreal names = lineHeight(number) + 1 + std::max(shop.size.height(), lineHeight(shop));
  // The taller of the icon and the two text lines sets the height of the head, and the other is
  // centred in it, so a name over several lines keeps the bag in the middle.
  const qreal head = std::max(names, lineHeight(bag));
  bag.at = QPointF(kCardMargin + (24 - bag.size.width()) / 2, y + (head - bag.size.height()) / 2);
  number.at = QPointF(nameX, y + (head - names) / 2);
  shop.at = QPointF(nameX, number.at.y() + lineHeight(number) + 1);
  y += head + kCardGap;
  // The last two runs are the status icon and its text, which share a row. All runs between the
  // head and them are stacked one below the other, however many items there are.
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
  // Rounded to a whole pixel because the divider is filled as a rectangle in whole numbers; the
  // buttons then go on from the rounded place.
  sheet.ruleY = int(std::round(y));
  y = sheet.ruleY + 1 + kCardGap;
  // The buttons in rows that wrap.
  int x = 0, rowTop = int(std::round(y)), rowHeight = 0;
  for (Sheet::Button& button : sheet.buttons) {
    // The 36 are 14 for the icon, 6 for the gap after it and 8 of padding on each side, so a label
    // 60.3 wide makes a button of 97. A label too long for the card is limited to the inner width.
    const int w = std::min(int(std::ceil(button.textWidth)) + 36, std::max(1, int(inner)));
    // With 276 to fill, a button of 150 moves `x` to 154, and one of 130 would end at 284, so it
    // starts a new row 38 lower. The test of `x` keeps a first button from leaving an empty row
    // above it.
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
  // The spinner changes with each frame, so a stored picture would be of no use here.
  if (sheet_->loading) {
    paintSheet(p);
    return;
  }
  const qreal dpr = p.device()->devicePixelRatioF();
  const bool keyed = keyFocus_ && hasFocus();
  // The stamp has to hold whatever `paintSheet` reads besides the sheet itself. A new colour or
  // state used there must be added here, or the card goes on showing the old picture.
  const std::size_t stamp =
      qHashMulti(0, width(), height(), dpr, hovered_, pressed_, down_, keyed ? focused_ : -1, _ink(mine_).rgba(),
                 _soft(mine_).rgba(), Zv::gold().rgba(), Zv::border().rgba(), Zv::ok().rgba(), Zv::bad().rgba());
  if (picture_.isNull() || stamp != pictureStamp_) {
    // The picture is made in device pixels: 280 by 200 at a ratio of 1.5 gives 420 by 300. With
    // the ratio set on it, painting still uses the card's own coordinates.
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
  // No return after the spinner: the loading sheet goes on through the loop below for its line of
  // text, and has neither divider nor buttons.
  if (sheet.loading) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = spin_ ? spin_->currentValue().toReal() : 0.0;
    paintCardSpinner(p, sheet.spinner.center(), 12, 1.5, t);
  }
  QColor state = soft;
  // Statuses not named here, such as new and sent, keep the soft colour.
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
    // The focus wash depends on `keyed`, so a card that got its focus by other means than the
    // keyboard shows none.
    if (down || i == hovered_ || (keyed && i == focused_)) p.fillRect(button.rect, cardButtonWash(mine_, down));
    // Icon box, gap and label are centred as one group, the 20 being 14 for the icon and 6 for the
    // gap. For a button of 97 and a label of 60.3 the group starts 8.35 from the left edge.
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
  // A hidden card gives its picture's memory back, and the next painting makes it again.
  picture_ = QPixmap();
  updateSpin();
  setHovered(-1);
}

// The loading spinner turns only while the card is on show.
void OrderCard::updateSpin() {
  const bool spinning = sheet_ && sheet_->loading && isVisible();
  if (spinning && !spin_) {
    spin_ = loopingTurn(this, 1200);
    // Repaints the spinner's small square with 2 pixels to spare, and not the whole card, at each
    // tick.
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(sheet_->spinner.toAlignedRect().adjusted(-2, -2, 2, 2)); });
    spin_->start();
  } else if (!spinning && spin_) {
    // Deleted and not just stopped, which also drops the connection, so no tick can arrive for a
    // sheet without a spinner.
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
  // Mouse moves within one button end here, without a repaint or a new cursor.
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
    // The buttons follow the text lines among the accessible children: with 9 pieces of which 2
    // are buttons, button 1 is child 8.
    event.setChild(static_cast<int>(pieces().size() - sheet_->buttons.size()) + button);
    QAccessible::updateAccessibility(&event);
  }
}

void OrderCard::mousePressEvent(QMouseEvent* event) {
  // The press just marks the button; the action waits for the release, so the user can still move
  // away and cancel it.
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
  // Leaving the pressed button removes the pressed look but keeps `pressed_`, so coming back
  // before the release makes it a click again.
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
  // The press is cleared before the action runs, because the action can redraw the card and would
  // otherwise meet a half-finished click.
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
  // Holding the key down sends repeats, which are passed on so that one long press does not run
  // the action several times.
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
  // Remembers whether the focus came by keyboard, as a highlight is drawn just for that case.
  keyFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  const int count = static_cast<int>(sheet_->buttons.size());
  if (count == 0) return;
  // Going backwards enters the card at its last button, so that Shift+Tab walks through them in
  // reverse. Otherwise the remembered button is taken, and -1 becomes the first.
  setFocusButton(reason == Qt::BacktabFocusReason ? count - 1 : std::clamp(focused_, 0, count - 1));
}

void OrderCard::focusOutEvent(QFocusEvent* event) {
  // `focused_` is kept, so that focus returning with the window finds the same button unless a
  // redraw came in between.
  QWidget::focusOutEvent(event);
  update();
}

// Tab walks through the card's buttons before it leaves the card.
bool OrderCard::focusNextPrevChild(bool next) {
  const int count = static_cast<int>(sheet_->buttons.size());
  const int to = focused_ + (next ? 1 : -1);
  // With two buttons and the focus on the first, Tab moves to index 1; the next Tab would give 2,
  // which is out of range, so the base class moves on to the next widget.
  if (hasFocus() && focused_ >= 0 && to >= 0 && to < count) {
    keyFocus_ = true;
    setFocusButton(to);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

QCoro::Task<> OrderCard::_load() {
  // The card can be deleted while the request waits, so the id and the core are copied and the
  // card is reached through `self` afterwards.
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
  // The answer itself is not used here: `redraw` looks for the order in the core's cache.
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
    // The failure is kept for later, since it can be shown only after the test that the card still
    // exists.
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Cleared before `redraw`, which leaves out the step button while this is set. The redraw runs
  // after a failure too, so the button is there for another try.
  self->stepping_ = false;
  if (failure) _say(self.data(), failure);
  self->redraw();
}

// Takes over the page it is given: it goes to the navigator, or is deleted here when there is
// none, as nothing else holds it.
QCoro::Task<> OrderCard::_open(ZvPage* screen) {
  QPointer<OrderCard> self(this);
  Navigator* navigator = orderNavigator(this);
  if (!navigator) {
    delete screen;
    co_return;
  }
  co_await navigator->push(screen);
  // The order may have changed on the other page, for example by a rating that makes the "Rate"
  // button needless.
  if (self) self->redraw();
}

// ---- plugging in

void registerOrderScreens() {
  // Gives no card for a message without an order id or without a core, since there would be
  // nothing to look up.
  registerMessageCard(QStringLiteral("order"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    if (id.isEmpty() || !args.core) return nullptr;
    auto* card = new OrderCard(args.core, id, args.mine, parent);
    // The text form of `connect` is matched by name at run time, so renaming `onChanges` or
    // `changed` would still compile and the card would silently stop following changes.
    if (args.changes) QObject::connect(args.changes, SIGNAL(changed()), card, SLOT(onChanges()));
    return card;
  });
}

}  // namespace zv
