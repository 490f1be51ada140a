// The action menu of windows.h: a sheet on narrow windows, a popup on wide ones.
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/round_box.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr int kPopupMin = 240;
constexpr int kPopupMax = 300;

// One action: the icon in a 22 box, a gap of 12, the label (wrapping); danger ones in the error colour.
class ActionRow : public ZvPressable {
 public:
  ActionRow(const ZvAction& action, QMargins padding, int minHeight, QWidget* parent)
      : ZvPressable(nullptr, parent), action_(action), padding_(padding), minHeight_(minHeight) {
    setObjectName("zvAction");
    setProperty("actionId", action.id);
    setText(action.label);
    setAccessibleName(action.label);
    setFocusPolicy(Qt::StrongFocus);
    // As tall as its label's lines at the width it gets: its hint is one wide line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAction([this] { closeZvWindow(this, action_.id); });
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int text = labelRect(width).height();
    return qMax(minHeight_, text + padding_.top() + padding_.bottom());
  }
  QSize sizeHint() const override {
    // A label of two lines (a title over a note) is as wide as its longer line.
    const QFontMetricsF metrics(labelFont());
    qreal widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) widest = qMax(widest, metrics.horizontalAdvance(line));
    const int natural = qCeil(widest) + 34 + padding_.left() + padding_.right();
    return {natural, heightForWidth(natural)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath wash;
    wash.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10);
    if (isDown() || underMouse() || keyFocus()) p.fillPath(wash, isDown() ? Zv::active() : Zv::hover());
    const QColor ink = action_.danger ? Zv::bad() : Zv::text();
    const QColor iconInk = action_.danger ? Zv::bad() : Zv::muted();
    paintIcon(p, QRectF(padding_.left(), 0, 22, height()), action_.icon, 14, iconInk);
    const QRect label = labelRect(width()).translated(0, (height() - labelRect(width()).height()) / 2);
    p.setFont(labelFont());
    p.setPen(ink);
    p.drawText(label, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  QFont labelFont() const { return zvFont(14.5, QFont::Medium); }
  // The label's box for a row width, at the row's top.
  QRect labelRect(int width) const {
    const int left = padding_.left() + 22 + 12;
    const int room = qMax(40, width - left - padding_.right());
    const QRect needed = QFontMetrics(labelFont()).boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text());
    return {left, 0, room, needed.height()};
  }

  ZvAction action_;
  QMargins padding_;
  int minHeight_;
};

// One reaction: the emoji at 22 in a 42 circle, filled when it is the user's own.
class ReactionButton : public ZvPressable {
 public:
  ReactionButton(const QString& emoji, bool mine, QWidget* parent)
      : ZvPressable(nullptr, parent), mine_(mine) {
    setObjectName("zvReaction");
    setProperty("reaction", emoji);
    setProperty("mine", mine);
    setText(emoji);
    setAccessibleName(emoji);
    setFixedSize(42, 42);
    setAction([this] { closeZvWindow(this, QStringLiteral("react:") + text()); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    if (mine_) p.fillPath(circle, Zv::active());
    p.fillPath(circle, stateWash(!isLight()));
    QFont emoji;
    emoji.setFamilies({QStringLiteral("Noto Color Emoji")});
    emoji.setPixelSize(22);
    p.setFont(emoji);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool mine_;
};

QWidget* reactionBar(const QString& mine, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("zvReactionBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 8);
  row->setSpacing(0);
  row->addStretch();
  for (const QString& emoji : zvReactions()) {
    row->addWidget(new ReactionButton(emoji, emoji == mine, bar));
    row->addStretch();
  }
  return bar;
}

// The caller's header, padded, over a hairline.
class HeaderBox : public QWidget {
 public:
  HeaderBox(QWidget* header, QMargins padding, QWidget* parent) : QWidget(parent) {
    setObjectName("zvActionsHeader");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(padding.left(), padding.top(), padding.right(), padding.bottom() + 1);
    header->setParent(this);
    box->addWidget(header);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), Zv::border());
  }
};

struct MenuLook {
  QMargins headerPadding;
  QMargins rowPadding;
  int rowMinHeight;
};

// The entries of the menu, top to bottom, in a scrolling column.
QScrollArea* entries(const QList<ZvAction>& actions, const ZvActionsOptions& options, const MenuLook& look,
                     QWidget* menu, QVBoxLayout* above) {
  auto* list = new QWidget;
  auto* column = flushColumn(list);
  if (options.header) column->addWidget(new HeaderBox(options.header, look.headerPadding, list));
  if (options.reactionsMine) column->addWidget(reactionBar(*options.reactionsMine, list));
  for (const ZvAction& action : actions) column->addWidget(new ActionRow(action, look.rowPadding, look.rowMinHeight, list));
  column->addStretch();
  QScrollArea* scroll = zvScrollArea(list, menu);
  scroll->setObjectName("zvActionsList");
  above->addWidget(scroll, 1);
  return scroll;
}

int listHeight(const QScrollArea* scroll, int width) {
  const QWidget* list = scroll->widget();
  return list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
}

// A list that fits whole in the room of its menu has no scroll bar. A bar narrows the list, whose labels
// then wrap to more lines, and the scroll area keeps a bar it once showed while the narrower list is
// taller than the room: the menu, measured at the full width, would cut its last entry.
void barOnlyToScroll(QScrollArea* scroll, QSize room) {
  const bool fits = listHeight(scroll, room.width()) <= room.height();
  scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// The sheet: full width, rising from the bottom, with a grab handle; at most 80 % of the window high.
class ActionSheet : public QWidget {
 public:
  ActionSheet(const QList<ZvAction>& actions, const ZvActionsOptions& options) {
    setObjectName("zvActionsSheet");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10 + 4 + 6, 0, 6);
    layout->setSpacing(0);
    list_ = entries(actions, options, {{16, 6, 16, 12}, {20, 14, 20, 14}, 0}, this, layout);
  }

  QSize sizeHint() const override {
    const QWidget* room = parentWidget();
    const int width = room ? room->width() : 480;
    const int height = room ? room->height() : 800;
    return {width, qMin(int(height * 0.8), 26 + listHeight(list_, width))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    paintSheet(this, Zv::panel(), Zv::borderStrong());
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    barOnlyToScroll(list_, size() - QSize(0, 26));
  }

  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    auto* rise = new QPropertyAnimation(this, "pos", this);
    rise->setDuration(180);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    rise->setStartValue(QPoint(x(), y() + height()));
    rise->setEndValue(pos());
    rise->start(QAbstractAnimation::DeleteWhenStopped);
  }

 private:
  QScrollArea* list_;
};

// The popup: 240 to 300 wide, menu colour, corners 16, a hairline outline.
class ActionPopup : public QWidget {
 public:
  ActionPopup(const QList<ZvAction>& actions, const ZvActionsOptions& options) {
    setObjectName("zvActionsPopup");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 6, 1, 6);
    layout->setSpacing(0);
    list_ = entries(actions, options, {{12, 8, 12, 10}, {14, 8, 14, 8}, 42}, this, layout);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 0x38));
    shadow->setOffset(0, 8);
    shadow->setBlurRadius(28);
    setGraphicsEffect(shadow);
  }

  QSize sizeHint() const override {
    const int width = qBound(kPopupMin, list_->widget()->sizeHint().width() + 2, kPopupMax);
    const QWidget* room = parentWidget();
    const int height = 12 + listHeight(list_, width - 2);
    return {width, room ? qMin(height, room->height() - 16) : height};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 16, Zv::menu(), Zv::border());
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    barOnlyToScroll(list_, size() - QSize(2, 12));
  }

 private:
  QScrollArea* list_;
};

}  // namespace

const QStringList& zvReactions() {
  static const QStringList reactions = {
      QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\U0001F602"),
      QString::fromUtf8("\U0001F62E"),   QString::fromUtf8("\U0001F622"), QString::fromUtf8("\U0001F64F")};
  return reactions;
}

QCoro::Task<std::optional<QString>> showZvActions(QWidget* screen, QList<ZvAction> actions,
                                                  ZvActionsOptions options) {
  QWidget* window = screen ? screen->window() : nullptr;
  if (!window) {
    delete options.header;
    co_return std::nullopt;
  }
  QVariant chosen;
  if (window->width() <= kNarrowMax) {
    chosen = co_await ZvLayer::show(screen, new ActionSheet(actions, options), ZvLayer::Place::Bottom);
  } else {
    QPoint at = options.at ? window->mapFromGlobal(*options.at) : window->rect().center();
    at.setX(qBound(0, at.x(), window->width()));
    at.setY(qBound(0, at.y(), window->height()));
    chosen = co_await ZvLayer::show(screen, new ActionPopup(actions, options), ZvLayer::Place::At, at);
  }
  if (chosen.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return chosen.toString();
}

void paintSheet(QWidget* sheet, const QColor& fill, const QColor& handle) {
  QPainter p(sheet);
  paintRoundBox(p, QRectF(0, 0, sheet->width(), sheet->height() + 22), 22, fill);
  paintRoundBox(p, QRectF((sheet->width() - 38) / 2.0, 10, 38, 4), 4, handle);
}

}  // namespace zv
