// The list keeps one row per message (plus day chips and the notice) with a height each: a guess until
// the row comes near the screen, then its measured height, cached by row key and content. Scrolling
// and refreshes hold on to an anchor (the bottom, or the first visible row and the offset into it), so
// heights measured late never move what the reader is looking at.
#include "ui/thread/message_list.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "base/lang.h"
#include "base/local_settings.h"
#include "ui/thread/cards/link_preview_card.h"
#include "ui/thread/bubble_layout.h"
#include "ui/kit/wallpaper.h"

namespace zv {
namespace {

// While a hold is pending, notes the button coming up anywhere in the app: a card that takes the
// release leaves the list without one, and the hold must not turn into a long press then.
class HoldReleaseWatch final : public QObject {
 public:
  HoldReleaseWatch(std::function<void()> released, QObject* parent)
      : QObject(parent), released_(std::move(released)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      released_();
    return false;
  }

 private:
  std::function<void()> released_;
};

constexpr qreal kEdgePad = 12;      // above the first row and below the last
constexpr int kLayoutsKept = 400;   // painted layouts kept for reuse
constexpr int kPicturesKept = 40;   // painted rows kept as pictures: a few screens' worth
constexpr int kHiddenCardsKept = 48;
constexpr qreal kSwipeMax = 72;
constexpr qreal kSwipeReply = 56;
const QString kHeart = QStringLiteral("\u2764\uFE0F");

bool swipeable(const ChatMessage& m) { return m.kind != QLatin1String("deleted") && m.kind != QLatin1String("locked"); }

// The list's scroll bar, drawn by the style as usual but in strips of a few pixel rows, each into a
// picture of its own (the style sets clips of its own, so a clip cannot cut its drawing). Qt's raster
// engine hands any fill of more than about a hundred spans to its thread pool and waits for the pool;
// on a busy machine that wait cost a scrolling frame far more than the bar itself.
class StripScrollBar final : public QScrollBar {
 public:
  static constexpr int kStripRows = 64;
  explicit StripScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::HoverEnter:
      case QEvent::HoverMove:
        hover_ = controlAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
      case QEvent::HoverLeave:
        hover_ = QStyle::SC_None;
        break;
      default:
        break;
    }
    return QScrollBar::event(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      pressed_ = controlAt(event->position().toPoint());
      outside_ = false;
    }
    QScrollBar::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (pressed_ != QStyle::SC_None && pressed_ != QStyle::SC_ScrollBarSlider)
      outside_ = controlAt(event->position().toPoint()) != pressed_;
    QScrollBar::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = QStyle::SC_None;
    QScrollBar::mouseReleaseEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    pressed_ = hover_ = QStyle::SC_None;
    QScrollBar::hideEvent(event);
  }
  // As QScrollBar paints itself, one strip at a time.
  void paintEvent(QPaintEvent* event) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    if (pressed_ != QStyle::SC_None) {
      option.activeSubControls = pressed_;
      if (!outside_) option.state |= QStyle::State_Sunken;
    } else {
      option.activeSubControls = hover_;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize size(width(), kStripRows);
    if (strip_.size() != size * dpr || strip_.devicePixelRatio() != dpr) {
      strip_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
      strip_.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    const QRect area = event->rect();
    for (int y = area.top() - area.top() % kStripRows; y <= area.bottom(); y += kStripRows) {
      strip_.fill(Qt::transparent);
      QPainter into(&strip_);
      into.translate(0, -y);
      style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &into, this);
      into.end();
      p.drawImage(QPoint(0, y), strip_);
    }
  }

 private:
  QStyle::SubControl controlAt(QPoint point) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, this);
  }

  QStyle::SubControl hover_ = QStyle::SC_None;
  QStyle::SubControl pressed_ = QStyle::SC_None;
  bool outside_ = false;
  QImage strip_;
};

}  // namespace

// The scrolling surface: paints the rows in sight and turns pointer events into the list's gestures.
class MessageCanvas : public QAbstractScrollArea {
 public:
  MessageCanvas(MessageListView::Impl& d, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int, int) override {}
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  MessageListView::Impl& d_;
};

struct MessageListView::Impl {
  struct Measured {
    std::size_t signature = 0;
    qreal itemWidth = 0, limit = 0;
    qreal height = 0;
  };
  struct Cached {
    std::size_t signature = 0;
    std::shared_ptr<RowLayout> layout;
    quint64 used = 0;
  };
  // A row painted once, for the frames that only move it: only the part of the row that paints.
  struct Picture {
    std::shared_ptr<RowLayout> layout;  // what was painted
    std::size_t stamp = 0;              // width, pixel ratio, theme, language and day it was painted for
    QPixmap pixmap;
    qreal left = 0;                     // where the pixmap starts in the view
    quint64 used = 0;
  };
  struct LiveCard {
    QPointer<QWidget> widget;
    QString rowKey;
    std::size_t signature = 0;
    int madeFor = 0;  // the width it was made for
    int room = 0;     // the width its bubble gives it
    int row = 0;      // the width of its row
    QSize size;
    bool keyed = false;
    quint64 used = 0;
  };
  struct Anchor {
    bool bottom = false;
    QString key;
    int index = 0;
    qreal offset = 0;
  };
  struct Press {
    bool down = false;
    QPointF at, last;
    int row = -1;
    RowLayout::Hit hit;
    bool moved = false;
    bool held = false;  // the long press fired
    bool swiping = false;
    QString key;       // the row pressed
    quint64 time = 0;  // when, in the window system's time
  };

  MessageListView* q;
  std::shared_ptr<ChatCore> core;
  ThreadPtr thread;
  MessageCanvas* canvas = nullptr;
  QPointer<QObject> changes;

  std::vector<ListRow> rows;
  std::vector<qreal> heights;
  std::vector<quint32> checked;  // the generation in which each row's height was confirmed
  std::vector<qreal> tops;       // n + 1 entries: the top of every row in the content, then its end
  bool topsDirty = true;
  QHash<QString, int> rowOf;
  quint32 generation = 1;
  int readAt = -1;
  QHash<QString, Measured> measured;  // by row key; survives refreshes
  QHash<QString, Cached> layouts;     // by row key; the most recently painted
  QHash<QString, Picture> pictures;   // by row key; rows painted lately
  quint64 clock = 0;
  QHash<QString, LiveCard> cards;     // by identity key, or "row:" + row key for cards without one

  qreal scrollY = 0;
  bool stick = true;   // follows the bottom
  bool sized = false;  // the view has had its first width; guesses before it would be wasted
  bool syncing = false;

  QString highlightKey;
  qreal highlight = 0;
  QVariantAnimation* highlightFade = nullptr;
  QVariantAnimation* scrollAnimation = nullptr;
  QString jumpKey;
  qreal jumpFrom = 0;
  QTimer* holdTimer = nullptr;
  HoldReleaseWatch* holdWatch = nullptr;
  Press press;
  QString swipeKey;
  qreal swipe = 0;

  // ---- geometry ----

  qreal sidePad() const { return std::max<qreal>(12, canvas->viewport()->width() * 0.06); }
  qreal viewHeight() const { return canvas->viewport()->height(); }
  RowMetrics metrics() const {
    const qreal item = std::max<qreal>(1, canvas->viewport()->width() - 2 * sidePad());
    return {item, bubbleWidthLimit(item, q->window()->width()), messageTextScale()};
  }
  bool narrow() const { return narrowWindow(q->window()->width()); }

  void ensureTops() {
    if (!topsDirty) return;
    tops.resize(rows.size() + 1);
    qreal y = kEdgePad;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      tops[i] = y;
      y += heights[i];
    }
    tops[rows.size()] = y;
    topsDirty = false;
  }
  qreal contentHeight() {
    ensureTops();
    return tops.back() + kEdgePad;
  }
  qreal maxScroll() { return std::max<qreal>(0, std::ceil(contentHeight() - viewHeight())); }
  // Short content sits at the bottom of the view.
  qreal topInset() { return std::max<qreal>(0, viewHeight() - contentHeight()); }
  // The row at a content height (the last row below the end, the first above the start).
  int rowAtContent(qreal y) {
    ensureTops();
    if (rows.empty()) return -1;
    const auto at = std::upper_bound(tops.begin(), tops.end() - 1, y);
    return std::clamp(static_cast<int>(at - tops.begin()) - 1, 0, static_cast<int>(rows.size()) - 1);
  }
  qreal rowTopInView(int i) {
    ensureTops();
    return topInset() + tops[static_cast<std::size_t>(i)] - scrollY;
  }
  int rowAtView(QPointF point) {
    if (rows.empty()) return -1;
    const int i = rowAtContent(point.y() - topInset() + scrollY);
    const qreal top = rowTopInView(i);
    return point.y() >= top && point.y() < top + heights[static_cast<std::size_t>(i)] ? i : -1;
  }
  QPointF inRow(int i, QPointF point) { return point - QPointF(sidePad(), rowTopInView(i)); }

  // ---- rows and their measures ----

  const ChatMessage* messageOf(int i) const {
    const ListRow& row = rows[static_cast<std::size_t>(i)];
    if (row.index < 0 || !thread || row.index >= static_cast<int>(thread->messages.size())) return nullptr;
    return &thread->messages[static_cast<std::size_t>(row.index)];
  }

  RowInput inputOf(int i) const {
    const ListRow& row = rows[static_cast<std::size_t>(i)];
    RowInput in;
    in.kind = row.kind;
    in.message = messageOf(i);
    in.e2e = thread && thread->e2e();
    if (row.kind == RowKind::Message && in.message) {
      in.facts = factsOf(*core, *thread, *in.message, row.index, readAt);
      in.card = cardRuleFor(*in.message);
    }
    return in;
  }

  static std::size_t signatureOf(const RowInput& in) {
    std::size_t h = qHashMulti(0, static_cast<int>(in.kind), in.e2e, appLanguage().value());
    if (!in.message) return h;
    const ChatMessage& m = *in.message;
    const BubbleFacts& f = in.facts;
    h = qHashMulti(h, m.kind, m.text, m.time.toMSecsSinceEpoch(), m.edited, m.forwarded, f.mine, f.showSender,
                   m.senderName.value_or(QString()), f.quoteName, m.replySnippet.value_or(QString()),
                   m.replyId.value_or(QString()), m.replySnippet.has_value());
    h = qHashMulti(h, m.media ? m.media->mediaId : QString(), static_cast<int>(f.tick), f.views.value_or(-1),
                   f.warning.value_or(QString()), in.card != nullptr, in.cardSize.value_or(QSize()).width(),
                   in.cardSize.value_or(QSize()).height());
    if (!m.data.empty()) h = qHashMulti(h, QByteArray::fromStdString(m.data.dump()));
    for (const ReactionCount& r : f.reactions) h = qHashMulti(h, r.emoji, r.count, r.mine);
    for (auto it = f.mentions.cbegin(); it != f.mentions.cend(); ++it) h ^= qHashMulti(0, it.key(), it.value());
    return h;
  }

  qreal estimateOf(int i, const RowMetrics& mx, bool group) const {
    const ListRow& row = rows[static_cast<std::size_t>(i)];
    RowInput in;
    in.kind = row.kind;
    in.message = messageOf(i);
    if (row.kind == RowKind::Message && in.message) {
      const ChatMessage& m = *in.message;
      in.card = cardRuleFor(m);
      in.facts.showSender = group && m.senderName && m.senderId != core->userId();
      if (!m.id.isEmpty() && thread->reactions.contains(m.id)) in.facts.reactions.push_back({});
    }
    return RowLayout::estimate(in, mx);
  }

  // Heights of the rows never measured, guessed for the present width.
  void estimateUnmeasured() {
    if (!sized) return;
    const RowMetrics mx = metrics();
    const bool group = thread && thread->type() == QLatin1String("group");
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (!measured.contains(rows[static_cast<std::size_t>(i)].key))
        heights[static_cast<std::size_t>(i)] = estimateOf(i, mx, group);
    }
    topsDirty = true;
  }

  // Reads the conversation again: rows, keys, and heights from the cache or guessed.
  void rebuildRows() {
    const QHash<QString, int> wasAt = std::exchange(rowOf, {});
    const std::vector<qreal> was = std::exchange(heights, {});
    rows = thread ? listRows(thread->messages) : std::vector<ListRow>{};
    readAt = thread ? readIndex(*thread) : -1;
    heights.assign(rows.size(), 0);
    checked.assign(rows.size(), 0);
    rowOf.reserve(static_cast<qsizetype>(rows.size()));
    // Rows are measured as they come near; room for all of them up front spares growing it mid-scroll.
    measured.reserve(static_cast<qsizetype>(rows.size()));
    const RowMetrics mx = metrics();
    const bool group = thread && thread->type() == QLatin1String("group");
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const ListRow& row = rows[static_cast<std::size_t>(i)];
      rowOf.insert(row.key, i);
      qreal& height = heights[static_cast<std::size_t>(i)];
      if (const auto known = measured.constFind(row.key); known != measured.cend())
        height = known->height;
      else if (const auto before = wasAt.constFind(row.key); before != wasAt.cend() && was[*before] > 0)
        height = was[static_cast<std::size_t>(*before)];  // the earlier guess: rows are measured when they come near
      else if (sized)
        height = estimateOf(i, mx, group);
    }
    topsDirty = true;
    ++generation;
  }

  // The key of a row's card: its identity, unless a card of that identity belongs to another row of the
  // list (one record posted several times in a chat, as the debt ledger does); then the identity scoped
  // to the row, so that each row has a card of its own.
  QString cardKey(const QString& identity, const QString& rowKey) const {
    if (identity.isEmpty()) return QStringLiteral("row:") + rowKey;
    const auto live = cards.constFind(identity);
    if (live == cards.cend() || live->rowKey == rowKey || !rowOf.contains(live->rowKey)) return identity;
    return identity + u'@' + rowKey;
  }

  // A card row's widget, made when missing; gives its size.
  std::optional<QSize> cardFor(int i, const RowInput& in) {
    if (!in.card || !in.card->make || !in.message) return std::nullopt;
    const ChatMessage& m = *in.message;
    const QString identity = in.card->identity ? in.card->identity(m) : QString();
    const QString& rowKey = rows[static_cast<std::size_t>(i)].key;
    const QString key = cardKey(identity, rowKey);
    RowInput plain = in;
    plain.card = nullptr;
    const std::size_t signature = signatureOf(plain);
    const qreal limit = metrics().widthLimit;
    CardArgs args{core, thread, m, in.facts.mine, int(in.card->framed ? limit - 2 * RowLayout::kCardPad : limit), q,
                  changes};
    LiveCard& live = cards[key];
    // A card of a fixed width made for a wider bubble than it now has is made again for this one: it
    // may be, or later grow (a picture decoded), wider than the room.
    if (live.widget && live.madeFor > args.maxWidth &&
        live.widget->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
      live.widget->hide();
      live.widget->deleteLater();
      live.widget = nullptr;
    }
    if (live.widget && live.signature != signature) {
      if (identity.isEmpty() || !in.card->update) {
        live.widget->deleteLater();
        live.widget = nullptr;
      } else {
        in.card->update(live.widget, args);
      }
    }
    if (!live.widget) {
      live.widget = in.card->make(args, canvas->viewport());
      if (!live.widget) {
        cards.remove(key);
        return std::nullopt;
      }
      live.widget->hide();
      live.madeFor = args.maxWidth;
    }
    live.rowKey = rowKey;
    live.signature = signature;
    live.keyed = !identity.isEmpty();
    live.used = ++clock;
    live.room = args.maxWidth;
    live.row = int(in.card->framed ? metrics().itemWidth - 2 * RowLayout::kCardPad : metrics().itemWidth);
    live.size = sizeOf(live);
    return live.size;
  }

  // The size a card takes in its bubble.
  static QSize sizeOf(const LiveCard& live) {
    const QSize hint = live.widget->sizeHint();
    int width = hint.width() > 0 ? std::min(hint.width(), live.room) : live.room;
    // A card's least width holds over the bubble's limit while the row has the room.
    width = std::max(width, std::min(live.widget->minimumWidth(), live.row));
    const int height = live.widget->hasHeightForWidth() ? live.widget->heightForWidth(width) : hint.height();
    return {width, std::max(1, height)};
  }

  std::shared_ptr<RowLayout> keepLayout(const QString& key, std::size_t signature, RowLayout layout) {
    auto shared = std::make_shared<RowLayout>(std::move(layout));
    layouts.insert(key, {signature, shared, ++clock});
    // One layout out for each one in: letting many go at once would stall the frame that does it.
    while (layouts.size() > kLayoutsKept) {
      auto oldest = layouts.end();
      for (auto it = layouts.begin(); it != layouts.end(); ++it)
        if (it.key() != key && (oldest == layouts.end() || it->used < oldest->used)) oldest = it;
      if (oldest == layouts.end()) break;
      layouts.erase(oldest);
    }
    return shared;
  }

  // Confirms a row's height for this generation; true when it changed.
  bool validate(int i) {
    const auto at = static_cast<std::size_t>(i);
    if (checked[at] == generation) return false;
    checked[at] = generation;
    RowInput in = inputOf(i);
    if (in.kind == RowKind::Message && !in.message) return false;
    in.cardSize = cardFor(i, in);
    const RowMetrics mx = metrics();
    const std::size_t signature = signatureOf(in);
    const QString& key = rows[at].key;
    Measured& known = measured[key];
    if (known.signature != signature || known.itemWidth != mx.itemWidth || known.limit != mx.widthLimit ||
        known.itemWidth <= 0) {
      const auto layout = keepLayout(key, signature, RowLayout::make(in, mx));
      known = {signature, mx.itemWidth, mx.widthLimit, layout->height()};
    }
    if (heights[at] == known.height) return false;
    heights[at] = known.height;
    topsDirty = true;
    return true;
  }

  // The layout to paint a row with; made again when it left the cache.
  std::shared_ptr<RowLayout> layoutOf(int i) {
    const QString& key = rows[static_cast<std::size_t>(i)].key;
    const auto known = measured.constFind(key);
    auto cached = layouts.find(key);
    if (known != measured.cend() && cached != layouts.end() && cached->signature == known->signature) {
      cached->used = ++clock;
      return cached->layout;
    }
    RowInput in = inputOf(i);
    if (in.kind == RowKind::Message && !in.message) return nullptr;
    if (in.card && in.card->make) {
      const QString identity = in.card->identity ? in.card->identity(*in.message) : QString();
      const auto live = cards.constFind(cardKey(identity, key));
      if (live != cards.cend() && live->widget) in.cardSize = live->size;
    }
    const std::size_t signature = signatureOf(in);
    return keepLayout(key, signature, RowLayout::make(in, metrics()));
  }

  // ---- anchoring ----

  Anchor capture() {
    if (stick || rows.empty()) return {true, {}, 0, 0};
    const int i = rowAtContent(scrollY);
    return {false, rows[static_cast<std::size_t>(i)].key, i, scrollY - tops[static_cast<std::size_t>(i)]};
  }

  void restore(const Anchor& anchor) {
    ensureTops();
    if (anchor.bottom) {
      scrollY = maxScroll();
      return;
    }
    const auto found = rowOf.constFind(anchor.key);
    const int i = found != rowOf.cend() ? *found : std::min(anchor.index, static_cast<int>(rows.size()) - 1);
    if (i < 0) {
      scrollY = 0;
      return;
    }
    const qreal offset = found != rowOf.cend() ? std::min(anchor.offset, heights[static_cast<std::size_t>(i)]) : 0;
    scrollY = std::clamp<qreal>(tops[static_cast<std::size_t>(i)] + offset, 0, maxScroll());
  }

  // Measures the rows within a screen of the view, keeping the anchor where it is.
  void prepare() {
    if (!canvas || viewHeight() <= 0) return;
    const qreal screen = viewHeight();
    for (int pass = 0; pass < 6 && !rows.empty(); ++pass) {
      if (stick) scrollY = maxScroll();
      const Anchor anchor = capture();
      const qreal from = scrollY - topInset() - screen, to = scrollY - topInset() + 2 * screen;
      const int first = rowAtContent(from), last = rowAtContent(to);
      bool changed = false;
      for (int i = first; i <= last; ++i) changed = validate(i) || changed;
      restore(anchor);
      if (!changed) break;
    }
    if (stick) scrollY = maxScroll();
    syncBar();
    placeCards();
    canvas->viewport()->update();
  }

  void syncBar() {
    QScrollBar* bar = canvas->verticalScrollBar();
    syncing = true;
    bar->setRange(0, static_cast<int>(maxScroll()));
    bar->setPageStep(static_cast<int>(viewHeight()));
    bar->setSingleStep(24);
    bar->setValue(static_cast<int>(std::lround(scrollY)));
    syncing = false;
  }

  void scrollTo(qreal y) {
    scrollY = std::clamp<qreal>(y, 0, maxScroll());
    stick = scrollY >= maxScroll() - 1;
    prepare();
  }

  // ---- cards ----

  void placeCards() {
    const qreal screen = viewHeight();
    std::vector<QString> dropped;
    int hidden = 0;
    for (auto it = cards.begin(); it != cards.end(); ++it) {
      LiveCard& live = it.value();
      const auto found = rowOf.constFind(live.rowKey);
      if (!live.widget || found == rowOf.cend()) {
        dropped.push_back(it.key());
        continue;
      }
      const int i = *found;
      const qreal top = rowTopInView(i);
      const bool near = top + heights[static_cast<std::size_t>(i)] > -screen && top < 2 * screen;
      const bool inSight = top + heights[static_cast<std::size_t>(i)] > 0 && top < screen;
      const auto layout = inSight ? layoutOf(i) : nullptr;
      if (layout && layout->has(RowLayout::Part::Card)) {
        const qreal shift = live.rowKey == swipeKey ? swipe : 0;
        const QRectF box = layout->rect(RowLayout::Part::Card).translated(sidePad() + shift, top);
        live.widget->setGeometry(box.toAlignedRect());
        live.widget->show();
        live.used = ++clock;
        continue;
      }
      live.widget->hide();
      if (!near && !live.keyed) dropped.push_back(it.key());
      else if (!near) ++hidden;
    }
    for (const QString& key : dropped) dropCard(cards.find(key));
    while (hidden-- > kHiddenCardsKept) {
      auto oldest = cards.end();
      for (auto it = cards.begin(); it != cards.end(); ++it)
        if (it->widget && !it->widget->isVisible() && (oldest == cards.end() || it->used < oldest->used)) oldest = it;
      if (oldest == cards.end()) break;
      dropCard(oldest);
    }
  }

  // Lets a card go; its row makes a new one when it comes near again.
  void dropCard(QHash<QString, LiveCard>::iterator card) {
    if (card == cards.end()) return;
    if (card->widget) card->widget->deleteLater();
    if (const auto found = rowOf.constFind(card->rowKey); found != rowOf.cend()) checked[static_cast<std::size_t>(*found)] = 0;
    cards.erase(card);
  }

  // A card asked for another size: its row is measured again.
  void cardsResized() {
    bool any = false;
    for (const LiveCard& live : cards) {
      if (!live.widget || !live.widget->isVisible()) continue;
      const auto found = rowOf.constFind(live.rowKey);
      if (found == rowOf.cend()) continue;
      if (sizeOf(live) != live.size) {
        checked[static_cast<std::size_t>(*found)] = 0;
        any = true;
      }
    }
    if (any) prepare();
  }

  // ---- everything anew ----

  void resetAll() {
    for (const LiveCard& live : cards)
      if (live.widget) live.widget->deleteLater();
    cards.clear();
    measured.clear();
    layouts.clear();
    pictures.clear();
    rowOf.clear();
    heights.clear();
    highlightKey.clear();
    highlight = 0;
    swipeKey.clear();
    swipe = 0;
    press = {};
    if (scrollAnimation) scrollAnimation->stop();
  }

  // The language or the look changed: cards take their texts and colours when they are made, so they
  // are made again; every row is measured and painted again.
  void remakeCards() {
    for (const LiveCard& live : cards)
      if (live.widget) {
        live.widget->hide();
        live.widget->deleteLater();
      }
    cards.clear();
    relayoutAll();
  }

  void relayoutAll() {
    const Anchor anchor = capture();
    measured.clear();
    layouts.clear();
    pictures.clear();
    rebuildRows();
    estimateUnmeasured();
    restore(anchor);
    prepare();
  }

  // ---- gestures ----

  void startHold() {
    if (!holdTimer) {
      holdTimer = new QTimer(q);
      holdTimer->setSingleShot(true);
      QObject::connect(holdTimer, &QTimer::timeout, q, [this] { held(); });
      holdWatch = new HoldReleaseWatch([this] {
        holdTimer->stop();
        qApp->removeEventFilter(holdWatch);
      }, q);
    }
    holdTimer->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    qApp->installEventFilter(holdWatch);
  }

  void held() {
    qApp->removeEventFilter(holdWatch);
    if (!press.down || press.moved || press.row < 0) return;
    press.held = true;
    const ChatMessage* m = messageOf(press.row);
    if (!m || rows[static_cast<std::size_t>(press.row)].kind != RowKind::Message) return;
    if (press.hit.kind == RowLayout::Hit::Kind::Chip) {
      const QString type = thread->type();
      if (type == QLatin1String("group") || (type == QLatin1String("channel") && thread->isAdmin()))
        emit q->reactRequested(*m, press.hit.value);
      return;
    }
    emit q->messageMenuRequested(*m, QPoint());
  }

  void tapped() {
    const ChatMessage* m = messageOf(press.row);
    if (!m) return;
    switch (press.hit.kind) {
      case RowLayout::Hit::Kind::Link:
      case RowLayout::Hit::Kind::LinkPreview:
        emit q->linkTapped(press.hit.value);
        break;
      case RowLayout::Hit::Kind::Quote:
        emit q->replyQuoteTapped(press.hit.value);
        break;
      case RowLayout::Hit::Kind::Chip:
        emit q->reactionTapped(*m, press.hit.value);
        break;
      default:
        break;
    }
  }

  RowLayout::Hit hitAt(int i, QPointF point) {
    if (i < 0) return {};
    const auto layout = layoutOf(i);
    return layout ? layout->hit(inRow(i, point)) : RowLayout::Hit{};
  }

  void endSwipe() {
    if (swipeKey.isEmpty()) return;
    const QString key = std::exchange(swipeKey, QString());
    const qreal offset = std::exchange(swipe, 0);
    placeCards();
    canvas->viewport()->update();
    const auto found = rowOf.constFind(key);
    if (offset >= kSwipeReply && found != rowOf.cend())
      if (const ChatMessage* m = messageOf(*found)) emit q->replyRequested(*m);
  }

  // ---- jumping ----

  void animateTo(const QString& key) {
    if (!scrollAnimation) {
      scrollAnimation = new QVariantAnimation(q);
      scrollAnimation->setDuration(250);
      scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
      QObject::connect(scrollAnimation, &QVariantAnimation::valueChanged, q, [this](const QVariant& value) {
        const qreal t = value.toReal();
        const qreal target = centreOf(jumpKey);
        if (target >= 0) scrollTo(jumpFrom + (target - jumpFrom) * t);
      });
    }
    scrollAnimation->stop();
    jumpKey = key;
    jumpFrom = scrollY;
    scrollAnimation->setStartValue(0.0);
    scrollAnimation->setEndValue(1.0);
    scrollAnimation->start();
  }

  // The scroll position that puts a row in the middle of the view; -1 when it is gone.
  qreal centreOf(const QString& key) {
    const auto found = rowOf.constFind(key);
    if (found == rowOf.cend()) return -1;
    ensureTops();
    const auto i = static_cast<std::size_t>(*found);
    return std::clamp<qreal>(tops[i] + heights[i] / 2 - viewHeight() / 2, 0, maxScroll());
  }

  void fadeHighlight(qreal to) {
    if (!highlightFade) {
      highlightFade = new QVariantAnimation(q);
      highlightFade->setDuration(300);
      QObject::connect(highlightFade, &QVariantAnimation::valueChanged, q, [this](const QVariant& value) {
        highlight = value.toReal();
        canvas->viewport()->update();
      });
      QObject::connect(highlightFade, &QVariantAnimation::finished, q, [this] {
        if (highlight <= 0) highlightKey.clear();
      });
    }
    highlightFade->stop();
    highlightFade->setStartValue(highlight);
    highlightFade->setEndValue(to);
    highlightFade->start();
  }

  // ---- painting ----

  void paint(QPainter& p, const QRect& area) {
    if (rows.empty()) return;
    const qreal pad = sidePad();
    // Painted elsewhere than on the screen (a print, a recording), rows paint in place: pictures would
    // turn their text into pixels.
    const bool onScreen = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
    const int first = rowAtContent(area.top() - topInset() + scrollY);
    for (int i = std::max(0, first); i < static_cast<int>(rows.size()); ++i) {
      const qreal top = rowTopInView(i);
      if (top > area.bottom()) break;
      const auto layout = layoutOf(i);
      if (!layout) continue;
      const QString& key = rows[static_cast<std::size_t>(i)].key;
      RowLayout::Look look;
      if (key == highlightKey) look.highlight = highlight;
      if (key == swipeKey) look.swipe = swipe;
      if (onScreen && look.highlight == 0 && look.swipe == 0 && still(i, *layout)) {
        const Picture& picture = pictureOf(key, layout, pad);
        p.drawPixmap(QPointF(picture.left, top), picture.pixmap);
        continue;
      }
      p.save();
      p.translate(pad, top);
      layout->paint(p, look);
      p.restore();
    }
  }

  // Rows that paint the same on every frame: no media that arrives later. A card row's picture holds its
  // bubble; the card's widget paints over it.
  bool still(int i, const RowLayout&) const {
    const ChatMessage* message = messageOf(i);
    return !(message && message->media);
  }

  // The row painted into a picture, from the left to the right of what it paints (on whole device
  // pixels, so it looks the same as painted in place); painted again when its layout or the look
  // changed.
  const Picture& pictureOf(const QString& key, const std::shared_ptr<RowLayout>& layout, qreal pad) {
    const qreal dpr = canvas->viewport()->devicePixelRatioF();
    const int width = canvas->viewport()->width();
    const std::size_t stamp = qHashMulti(0, width, dpr, pad, appTheme().value(), appLanguage().value(),
                                         QDate::currentDate().toJulianDay());
    Picture& picture = pictures[key];
    picture.used = ++clock;
    if (picture.layout != layout || picture.stamp != stamp || picture.pixmap.isNull()) {
      const QRectF area = layout->painted();
      const int from = std::max(0, int(std::floor((pad + area.left()) * dpr)));
      const int to = std::min(int(std::ceil(width * dpr)), int(std::ceil((pad + area.right()) * dpr)));
      picture.layout = layout;
      picture.stamp = stamp;
      picture.left = from / dpr;
      picture.pixmap = QPixmap(std::max(1, to - from), std::max(1, int(std::ceil(std::ceil(layout->height()) * dpr))));
      picture.pixmap.setDevicePixelRatio(dpr);
      picture.pixmap.fill(Qt::transparent);
      QPainter into(&picture.pixmap);
      into.translate(pad - picture.left, 0);
      layout->paint(into, {});
    }
    if (pictures.size() > kPicturesKept) {
      auto oldest = pictures.end();
      for (auto it = pictures.begin(); it != pictures.end(); ++it)
        if (oldest == pictures.end() || it->used < oldest->used) oldest = it;
      if (oldest != pictures.end() && oldest.key() != key) pictures.erase(oldest);
    }
    return pictures[key];
  }
};

// ---- MessageCanvas ----

MessageCanvas::MessageCanvas(MessageListView::Impl& d, QWidget* parent) : QAbstractScrollArea(parent), d_(d) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new StripScrollBar(this));
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (d_.syncing) return;
    if (d_.scrollAnimation) d_.scrollAnimation->stop();
    d_.scrollTo(value);
  });
}

void MessageCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  d_.paint(p, event->rect());
}

void MessageCanvas::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const auto anchor = d_.capture();
  if (event->size().width() != event->oldSize().width() || !d_.sized) {
    d_.sized = true;
    d_.estimateUnmeasured();
  }
  ++d_.generation;
  d_.topsDirty = true;
  d_.restore(anchor);
  d_.prepare();
}

void MessageCanvas::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  d_.prepare();
}

bool MessageCanvas::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    d_.cardsResized();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void MessageCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  auto& press = d_.press;
  press = {};
  press.down = true;
  d_.swipeKey.clear();  // a swipe whose release never came ends here
  d_.swipe = 0;
  press.at = press.last = event->position();
  press.row = d_.rowAtView(event->position());
  press.hit = d_.hitAt(press.row, event->position());
  if (press.row >= 0) press.key = d_.rows[static_cast<std::size_t>(press.row)].key;
  press.time = event->timestamp();
  if (press.row >= 0) d_.startHold();
}

void MessageCanvas::mouseMoveEvent(QMouseEvent* event) {
  auto& press = d_.press;
  const QPointF at = event->position();
  if (!press.down) {
    const auto hit = d_.hitAt(d_.rowAtView(at), at).kind;
    const bool hand = hit == RowLayout::Hit::Kind::Link || hit == RowLayout::Hit::Kind::LinkPreview ||
                      hit == RowLayout::Hit::Kind::Quote || hit == RowLayout::Hit::Kind::Chip;
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return;
  }
  const QPointF moved = at - press.at;
  if (!press.moved && moved.manhattanLength() >= QApplication::startDragDistance()) {
    press.moved = true;
    if (d_.holdTimer) d_.holdTimer->stop();
    const ChatMessage* m = press.row >= 0 ? d_.messageOf(press.row) : nullptr;
    press.swiping = m && !press.held && d_.narrow() &&
                    d_.rows[static_cast<std::size_t>(press.row)].kind == RowKind::Message && swipeable(*m) &&
                    std::abs(moved.x()) > std::abs(moved.y());
    if (press.swiping) d_.swipeKey = d_.rows[static_cast<std::size_t>(press.row)].key;
  }
  if (press.swiping) {
    d_.swipe = std::clamp<qreal>(d_.swipe + (at.x() - press.last.x()), 0, kSwipeMax);
    d_.placeCards();
    viewport()->update();
  }
  press.last = at;
}

void MessageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  auto& press = d_.press;
  if (event->button() != Qt::LeftButton || !press.down) return;
  if (d_.holdTimer) d_.holdTimer->stop();
  press.down = false;
  if (press.swiping) {
    d_.endSwipe();
    return;
  }
  if (!press.moved && !press.held) d_.tapped();
}

void MessageCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int i = d_.rowAtView(event->position());
  const ChatMessage* m = i >= 0 ? d_.messageOf(i) : nullptr;
  if (!m || d_.rows[static_cast<std::size_t>(i)].kind != RowKind::Message || !swipeable(*m)) return;
  // Both clicks on this message: the first press may have gone to a window that closed on it, and the
  // double-click came here only because the window was gone.
  const auto& press = d_.press;
  const quint64 time = event->timestamp();
  const bool sameClick = time >= press.time && time - press.time <= quint64(QApplication::doubleClickInterval());
  if (press.key != d_.rows[static_cast<std::size_t>(i)].key || !sameClick) return;
  emit d_.q->reactRequested(*m, kHeart);
}

void MessageCanvas::contextMenuEvent(QContextMenuEvent* event) {
  const int i = d_.rowAtView(event->pos());
  const ChatMessage* m = i >= 0 ? d_.messageOf(i) : nullptr;
  if (!m || d_.rows[static_cast<std::size_t>(i)].kind != RowKind::Message) return;
  if (d_.holdTimer) d_.holdTimer->stop();
  d_.press = {};
  emit d_.q->messageMenuRequested(*m, event->globalPos());
  event->accept();
}

// ---- MessageListView ----

MessageListView::MessageListView(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<Impl>()) {
  d_->q = this;
  d_->core = std::move(core);
  d_->thread = std::move(thread);
  d_->canvas = new MessageCanvas(*d_, nullptr);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ChatWallpaper(d_->canvas, std::nullopt, this));
  d_->rebuildRows();
  connect(&appLanguage(), &TextNotifier::changed, this, [this] { d_->remakeCards(); });
  connect(&messageTextSize(), &TextNotifier::changed, this, [this] { d_->relayoutAll(); });
  connect(&appTheme(), &TextNotifier::changed, this, [this] { d_->remakeCards(); });
  // Rows painted before a preview's thumbnail was decoded are painted again with it.
  connect(&PreviewThumbs::instance(), &PreviewThumbs::ready, this, [this] {
    d_->pictures.clear();
    d_->canvas->viewport()->update();
  });
}

MessageListView::~MessageListView() {
  // The children (surface, cards, timers) go while the state they reach into still exists.
  qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void MessageListView::setChanges(QObject* changes) { d_->changes = changes; }

void MessageListView::setThread(ThreadPtr thread) {
  const bool same = d_->thread && thread && d_->thread->id() == thread->id();
  d_->thread = std::move(thread);
  if (!same) {
    d_->resetAll();
    d_->stick = true;
  }
  refresh();
}

void MessageListView::refresh() {
  const auto anchor = d_->capture();
  d_->rebuildRows();
  d_->restore(anchor);
  d_->prepare();
}

bool MessageListView::jumpTo(const QString& messageId) {
  if (messageId.isEmpty() || !d_->rowOf.contains(messageId)) return false;
  const QString key = messageId;
  const qreal screen = d_->viewHeight();
  // A far jump lands one screen short of the message, then glides the rest.
  if (const qreal target = d_->centreOf(key); std::abs(target - d_->scrollY) > 2 * screen)
    d_->scrollTo(target + (d_->scrollY > target ? screen : -screen));
  d_->stick = false;
  d_->animateTo(key);
  d_->highlightKey = key;
  d_->fadeHighlight(1);
  QTimer::singleShot(1200, this, [this] { d_->fadeHighlight(0); });
  return true;
}

bool MessageListView::isBuilt(const QString& messageId) const {
  const auto found = d_->rowOf.constFind(messageId);
  if (messageId.isEmpty() || found == d_->rowOf.cend() || d_->viewHeight() <= 0) return false;
  d_->ensureTops();
  const auto i = static_cast<std::size_t>(*found);
  const qreal screen = d_->viewHeight();
  const qreal from = d_->scrollY - d_->topInset() - screen, to = d_->scrollY - d_->topInset() + 2 * screen;
  return d_->tops[i] + d_->heights[i] > from && d_->tops[i] < to;
}

bool MessageListView::atBottom() const { return d_->stick || d_->scrollY >= d_->maxScroll() - 1; }

void MessageListView::scrollToBottom() {
  if (d_->scrollAnimation) d_->scrollAnimation->stop();
  d_->stick = true;
  d_->scrollTo(d_->maxScroll());
}

QString MessageListView::highlighted() const { return d_->highlightKey; }

QRect MessageListView::messageRect(const QString& messageId) const {
  const auto found = d_->rowOf.constFind(messageId);
  if (messageId.isEmpty() || found == d_->rowOf.cend()) return {};
  const qreal top = d_->rowTopInView(*found);
  const QPoint origin = d_->canvas->viewport()->mapTo(this, QPoint(0, 0));
  return QRectF(d_->sidePad(), top, d_->metrics().itemWidth, d_->heights[static_cast<std::size_t>(*found)])
      .toAlignedRect()
      .translated(origin);
}

std::shared_ptr<const RowLayout> MessageListView::layoutOf(const QString& messageId) const {
  const auto found = d_->rowOf.constFind(messageId);
  if (messageId.isEmpty() || found == d_->rowOf.cend()) return nullptr;
  return d_->layoutOf(*found);
}

}  // namespace zv
