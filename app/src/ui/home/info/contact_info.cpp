/*
 * Builds the info page of one conversation and opens it for the rest of the app. _redraw makes the
 * scrolled body anew from the thread, so a change shows by running it again, not by patching
 * widgets. Most presses go through _act to the onAction callback, after which the page redraws, or
 * closes when the chat was left; calls go straight to the call manager. The media grid keeps cells
 * only for rows near the visible part and refills on scrolling. Sections made elsewhere come from
 * the makers held in infoCards. openContactInfo shows the page and waits for it; useContactInfo
 * registers that as a neighbour.
 */
#include "ui/home/info/contact_info.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/neighbours.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "base/dates.h"
#include "net/json.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/thread/cards/video_screen.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kVerified{0xf058};
constexpr ZvIcon kPlay{0xf04b};
constexpr ZvIcon kBroomInfo{0xf51a};
constexpr ZvIcon kUserPlusInfo{0xf234};
const QColor kVerifiedBlue(0x1d, 0x9b, 0xf0);
// The widest the body grows, in pixels; _redraw centres it in what is left over.
constexpr int kInfoWidth = 620;

// The makers set by setInfoCard, by slot name. The map is a function static, so it is built at
// first use, whatever the start order of other globals, and is shared by all info pages.
QHash<QString, InfoCard>& infoCards() {
  static QHash<QString, InfoCard> held;
  return held;
}

// The text is set as plain text because names and descriptions come from other people: markup in
// them is shown as typed, not rendered. The colour goes into the style sheet with its alpha, so
// half-transparent theme colours keep their effect.
QLabel* infoLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(zvFont(size, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

// What the tappables below share: an icon and a label, the label also their name for screen readers.
class InfoPressable : public ZvPressable {
 public:
  InfoPressable(ZvIcon icon, const QString& label, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon) {
    setText(label);
    setAccessibleName(label);
  }

 protected:
  ZvIcon icon_;
};

// A pill with an icon and a label (the rename button).
class InfoPill : public InfoPressable {
 public:
  InfoPill(ZvIcon icon, const QString& label, Action action, QWidget* parent)
      : InfoPressable(icon, label, std::move(action), parent) {
    setCursor(Qt::PointingHandCursor);
  }
  // The 56 is the 38 before the text plus 18 after it. paintEvent gives the text width() - 50, so
  // a label 100 wide makes a pill 156 wide with 106 for the text, and it is not cut. The font here
  // must stay the one used for painting.
  QSize sizeHint() const override {
    return {QFontMetrics(zvFont(13.5, QFont::DemiBold)).horizontalAdvance(text()) + 56, 36};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(shape, underMouse() ? Zv::hover() : Zv::surface2());
    paintIcon(p, QRectF(12, 0, 20, height()), icon_, 13, Zv::gold());
    p.setPen(Zv::text());
    p.setFont(zvFont(13.5, QFont::DemiBold));
    p.drawText(QRectF(38, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

// A quick tile: an icon over a short label; switched on, the active background and a gold icon.
class QuickTile : public InfoPressable {
 public:
  // The state is fixed at construction: a press does not flip it. The tile changes look only when
  // _redraw replaces it with one made from the thread's new state. The "on" property exposes the
  // state from outside, as the painting alone would not.
  QuickTile(ZvIcon icon, const QString& label, bool on, Action action, QWidget* parent)
      : InfoPressable(icon, label, std::move(action), parent), on_(on) {
    setCheckable(false);
    setProperty("on", on);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(68);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {70, 68}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(shape, on_ ? Zv::active() : (underMouse() ? Zv::hover() : Zv::surface()));
    paintIcon(p, QRectF(0, 10, width(), 26), icon_, 18, on_ ? Zv::gold() : Zv::text());
    p.setPen(Zv::text());
    p.setFont(zvFont(12.5, QFont::DemiBold));
    p.drawText(QRectF(4, 38, width() - 8, 22), Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, width() - 8));
  }

 private:
  bool on_;
};

// A row of a card.
class InfoRow : public InfoPressable {
 public:
  InfoRow(ZvIcon icon, const QString& label, Action action, bool danger, QWidget* parent)
      : InfoPressable(icon, label, std::move(action), parent), danger_(danger) {
    setProperty("danger", danger);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Makes the row look and behave as pressable or not: without taps it has the arrow cursor, no
  // hover colour, and is skipped by keyboard focus. The constructor sets no cursor, so this has to
  // run for a pressable row too, as _row does.
  void setTaps(bool taps) {
    taps_ = taps;
    setCursor(taps ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(taps ? Qt::StrongFocus : Qt::NoFocus);
  }
  QSize sizeHint() const override { return {200, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (taps_ && underMouse()) p.fillRect(rect(), Zv::hover());
    const QColor ink = danger_ ? Zv::bad() : Zv::text();
    paintIcon(p, QRectF(14, 0, 24, height()), icon_, 15, danger_ ? Zv::bad() : Zv::muted());
    p.setPen(ink);
    p.setFont(zvFont(14.5, danger_ ? QFont::DemiBold : QFont::Normal));
    p.drawText(QRectF(50, 0, width() - 62, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, width() - 62));
  }

 private:
  bool danger_;
  bool taps_ = true;
};


// A video cell: a dark tile with a white play sign.
class VideoCell : public ZvPressable {
 public:
  VideoCell(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvInfoVideo");
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 10, QColor(0, 0, 0));
    // The play sign is a fifth of the cell's width but at least 14, so it stays readable in small
    // cells: a cell 120 wide gets 24, one 50 wide gets 14.
    paintIcon(p, QRectF(rect()), kPlay, std::max(14, width() / 5), QColor(255, 255, 255));
  }
};

// A photo cell: the photo bubble, as wide as the cell, cropped by the cell's rounded square.
class PhotoCell : public QWidget {
 public:
  PhotoCell(std::shared_ptr<ChatCore> core, ThreadPtr thread, const ChatMedia& media, int side, QWidget* parent)
      : QWidget(parent) {
    setObjectName("zvInfoPhoto");
    setProperty("mediaId", media.mediaId);
    // As wide as a photo bubble grows: a usual photo then covers the cell, which crops it.
    bubble_ = new PhotoBubble(std::move(core), std::move(thread), media, std::max(side, PhotoBubble::kWidth), this);
    // The bubble's size hint can change with its state, so it is centred again each time.
    connect(bubble_, &PhotoBubble::stateChanged, this, [this] { place(); });
  }
  PhotoBubble* bubble() const { return bubble_; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 10, Zv::surface2());
  }

 private:
  // Centres the bubble on the cell at its own preferred size. When the bubble is larger, the
  // offset turns negative and the overhang is clipped evenly by the cell: a hint 300 wide in a
  // cell 120 wide is placed at x = -90. The height is kept at 1 or more, so the bubble never gets
  // an empty geometry.
  void place() {
    const QSize hint = bubble_->sizeHint();
    const int h = std::max(hint.height(), 1);
    bubble_->setGeometry((width() - hint.width()) / 2, (height() - h) / 2, hint.width(), h);
  }
  PhotoBubble* bubble_;
};

// The key a cell is held under in the grid: the media id, which survives a change of position, or
// "#" and the index, such as "#4", when the message has no media id.
QString mediaKey(const ChatMessage& message, int index) {
  const QString id = message.media ? message.media->mediaId : QString();
  return id.isEmpty() ? QStringLiteral("#") + QString::number(index) : id;
}

}  // namespace

// ---- status line and media ----

QString infoStatusLine(const ChatThread& thread, const QDateTime& now) {
  // Tested before the type, so an official account shows neither a phone number nor when it was
  // last seen.
  if (thread.official()) return zv::tr("Official Zelvoran account", "Akaunti rasmi ya Zelvoran");
  const QString type = thread.type();
  const Json& record = thread.data();
  if (type == u"direct") {
    // Stands in for a missing or malformed other party, so the reads below find no fields instead
    // of needing a null check each. It is static because `other` is a reference that must outlive
    // this line.
    static const Json noOne = Json::object();
    const Json* otherOf = thread.other();
    const Json& other = otherOf && otherOf->is_object() ? *otherOf : noOne;
    QStringList parts;
    if (const std::optional<QString> phone = text(other, "phone"); phone && !phone->isEmpty()) parts << *phone;
    // Being online wins over last_seen. A last_seen that does not parse adds nothing, and with no
    // phone either the line is empty.
    if (isTrue(other, "online")) {
      parts << zv::tr("Online", "Yupo mtandaoni");
    } else if (const std::optional<QString> seen = text(other, "last_seen")) {
      if (const std::optional<QDateTime> at = parseIso(*seen)) {
        // Both times are brought to local time first, so "the same day" means the viewer's day and
        // not the server's. Seen today gives only the clock time; seen earlier gives the list's
        // form of the date, a comma and the clock time.
        const QDateTime local = at->toLocalTime();
        const QDateTime here = now.toLocalTime();
        const QString part =
            local.date() == here.date() ? clock(local) : listTime(local, here) + QStringLiteral(", ") + clock(local);
        parts << zv::tr("Last seen ", "Alikuwa online ") + part;
      }
    }
    return parts.join(QStringLiteral(" · "));
  }
  qint64 n = 0;
  // The server's count is preferred, since the member list may be absent or partial. A missing or
  // negative count falls back to the length of the list, and without a list to 0.
  if (const std::optional<qint64> count = wholeNumber(record, "member_count"); count && *count >= 0)
    n = *count;
  else
    n = qint64(thread.members().is_array() ? thread.members().size() : 0);
  const QString count = QString::number(n);
  if (type == u"group")
    return zv::tr(QStringLiteral("Group · ") + count + (n == 1 ? QStringLiteral(" member") : QStringLiteral(" members")),
                  QStringLiteral("Group · wanachama ") + count);
  if (type == u"channel") {
    // Anything but "public", a missing visibility included, is shown as private. For example, a
    // public channel with one follower reads "Public channel · 1 follower".
    const bool open = text(record, "visibility").value_or(QString()) == u"public";
    return zv::tr((open ? QStringLiteral("Public") : QStringLiteral("Private")) + QStringLiteral(" channel · ") + count +
                      (n == 1 ? QStringLiteral(" follower") : QStringLiteral(" followers")),
                  QStringLiteral("Channel ") + (open ? QStringLiteral("ya wazi") : QStringLiteral("binafsi")) +
                      QStringLiteral(" · wafuasi ") + count);
  }
  return {};
}

// Walks the messages from the back, so the last one of the thread comes first in the grid. Only
// messages that carry media are taken; makeCell relies on that when it dereferences the media. The
// result is a copy, so messages that arrive later show only after the next _redraw.
std::vector<ChatMessage> infoMedia(const ChatThread& thread) {
  std::vector<ChatMessage> out;
  for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it)
    if ((it->kind == u"image" || it->kind == u"video") && it->media) out.push_back(*it);
  return out;
}

// Setting a slot again replaces its maker, and an empty function clears it. Only the slot names
// listed in _redraw are ever drawn, and an open page picks up a change at its next _redraw.
void setInfoCard(const QString& slot, InfoCard card) {
  if (card)
    infoCards().insert(slot, std::move(card));
  else
    infoCards().remove(slot);
}

// ---- the grid ----

InfoMediaGrid::InfoMediaGrid(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::vector<ChatMessage> items,
                             QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), items_(std::move(items)) {
  setObjectName("zvInfoMediaGrid");
  // The grid's height follows from its width, so layouts have to ask heightForWidth instead of
  // relying on the size hint alone.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The gaps are taken off first and the rest is shared out in whole pixels. With, say, 3 columns
// and a gap of 4, a width of 360 gives (360 - 8) / 3 = 117, and the pixel left over stays free at
// the right. The minimum of 1 keeps cells from vanishing and the row step in fill from being zero
// when the grid is very narrow.
int InfoMediaGrid::cellSize(int width) const { return std::max(1, (width - (kColumns - 1) * kGap) / kColumns); }

int InfoMediaGrid::heightForWidth(int width) const {
  // Rounds up, so a partly filled last row counts as a row: 7 items in 3 columns give (7 + 2) / 3
  // = 3 rows. There is one gap fewer than there are rows, which is why no rows is answered
  // separately.
  const int rows = (count() + kColumns - 1) / kColumns;
  if (rows == 0) return 0;
  return rows * cellSize(width) + (rows - 1) * kGap;
}

QSize InfoMediaGrid::sizeHint() const { return {360, heightForWidth(360)}; }

QRect InfoMediaGrid::cellRect(int index) const {
  const int side = cellSize(width());
  return {(index % kColumns) * (side + kGap), (index / kColumns) * (side + kGap), side, side};
}

// Finds the nearest scroll area above the grid and follows it. This can't be done in the
// constructor: _media makes the grid before _redraw puts the body into the scroll area. fill
// therefore calls it each time, and it returns at once after the first success, so the signal and
// the filter are attached once.
void InfoMediaGrid::watchScroll() {
  if (scroll_) return;
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      scroll_ = area;
      connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &InfoMediaGrid::fill);
      area->viewport()->installEventFilter(this);
      return;
    }
}

// Brings the cells in line with the scroll position: makes the missing ones near the visible part,
// places them, and drops those that are now far away. It may run as often as wanted, since cells
// that still fit are reused. This bounds the number of live photo bubbles in a chat with a long
// media history.
void InfoMediaGrid::fill() {
  watchScroll();
  if (items_.empty() || width() <= 0) return;
  // What is in sight, in the grid's own coordinates, and half a screen above and below it.
  QRect sight;
  if (scroll_) {
    const QWidget* viewport = scroll_->viewport();
    // mapFrom is only valid for a widget that contains this one; a grid that has been taken out of
    // the scroll area leaves its cells as they are.
    if (!viewport->isAncestorOf(this)) return;
    sight = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
  } else {
    // Without a scroll area above, whatever part of the grid is not covered or clipped counts as
    // the view.
    sight = visibleRegion().boundingRect();
  }
  if (sight.isEmpty()) return;
  // For example, with a view 600 tall whose top is at y = 300 of a tall grid, sight covers 300 to
  // 899 and keep 0 to 1199. With a row step of 121 the last row is 1199 / 121 = 9, so in 3 columns
  // items 0 to 29 are wanted. If the grid is farther away than the margin, keep is empty, both
  // rows come out as 0, and the first row is kept.
  const QRect keep = sight.adjusted(0, -sight.height() / 2, 0, sight.height() / 2).intersected(rect());
  const int side = cellSize(width());
  const int rowStep = side + kGap;
  const int firstRow = std::max(0, keep.top() / rowStep);
  const int lastRow = std::max(0, keep.bottom() / rowStep);
  // Both ends are limited to the number of items, as the last row may be partly filled.
  const int first = std::min(count(), firstRow * kColumns);
  const int last = std::min(count(), (lastRow + 1) * kColumns);  // one past
  QSet<QString> wanted;
  for (int i = first; i < last; ++i) {
    const QString key = mediaKey(items_[std::size_t(i)], i);
    wanted.insert(key);
    QWidget* cell = cells_.value(key);
    if (cell && cell->width() != side) {  // a new width: the photo is made again at its size
      // The map still holds the deleted pointer here; the insert below overwrites it under the
      // same key before anything reads it.
      delete cell;
      cell = nullptr;
    }
    if (!cell) {
      cell = makeCell(i);
      cells_.insert(key, cell);
    }
    cell->setGeometry(cellRect(i));
    cell->show();
  }
  // Drops the cells outside the wanted rows. Deletion waits for the event loop, so the cell is
  // hidden now and does not linger on screen, and erase returns the next entry so the loop can go
  // on while the map shrinks.
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    it.value()->deleteLater();
    it.value()->hide();
    it = cells_.erase(it);
  }
}

// Makes the cell for one item, which must carry media. fill stores, places and shows it.
QWidget* InfoMediaGrid::makeCell(int index) {
  const ChatMessage& message = items_[std::size_t(index)];
  const ChatMedia media = *message.media;
  const int side = cellSize(width());
  QWidget* cell = nullptr;
  if (message.kind == u"video") {
    // The press comes later, so the handler owns copies of all it needs, and the grid is held by a
    // guarded pointer: a redraw may have replaced the grid by then, and the press then does
    // nothing.
    const std::shared_ptr<ChatCore> core = core_;
    const ThreadPtr thread = thread_;
    QPointer<InfoMediaGrid> self(this);
    cell = new VideoCell([self, core, thread, media] {
      if (self) openVideoScreen(self, core, thread, media);
    }, this);
    cell->setProperty("mediaId", media.mediaId);
  } else {
    cell = new PhotoCell(core_, thread_, media, side, this);
  }
  cell->resize(side, side);
  return cell;
}

void InfoMediaGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A layout inside a scroll area may squeeze a widget below its preferred height, so the full
  // height is also set as the minimum. It is set only when it differs, as each change makes the
  // layout run again and may bring another resize.
  const int wanted = heightForWidth(width());
  if (minimumHeight() != wanted) setMinimumHeight(wanted);
  // Put off to the next turn of the event loop, when the surrounding layouts have settled and the
  // mapping to the viewport is right. With the grid as context, the call is dropped if the grid is
  // deleted first.
  QTimer::singleShot(0, this, &InfoMediaGrid::fill);
}

void InfoMediaGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QTimer::singleShot(0, this, &InfoMediaGrid::fill);
}

// A viewport that grows or shrinks brings other rows into sight without moving the scroll bar, so
// valueChanged alone would miss it. The event is only observed and goes on to the viewport.
bool InfoMediaGrid::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize)
    QTimer::singleShot(0, this, &InfoMediaGrid::fill);
  return QWidget::eventFilter(watched, event);
}

// ---- the page ----

ContactInfoScreen::ContactInfoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, OnAction onAction,
                                     QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), onAction_(std::move(onAction)) {
  setObjectName("zvContactInfo");
  auto* column = flushColumn(this);
  auto* bar = new QWidget(this);
  bar->setMinimumHeight(58);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 16, 8);
  row->setSpacing(10);
  auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, std::nullopt, bar);
  back->setObjectName("zvInfoBack");
  row->addWidget(back);
  title_ = infoLabel(QString(), 17, QFont::Bold, Zv::text(), bar);
  title_->setObjectName("zvInfoTitle");
  row->addWidget(title_, 1);
  column->addWidget(bar);
  // The empty widget is a placeholder that _redraw replaces. _redraw writes to title_ and scroll_,
  // so it has to come last in this constructor.
  scroll_ = zvScrollArea(new QWidget, this);
  scroll_->setObjectName("zvInfoScroll");
  column->addWidget(scroll_, 1);
  _redraw();
}

bool ContactInfoScreen::_direct() const { return thread_->type() == u"direct"; }

QString ContactInfoScreen::_line() const { return infoStatusLine(*thread_); }

void ContactInfoScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::bg());
}

// Builds a complete new body from the thread's present state and swaps it in. Widgets of the old
// body do not survive this, so nothing outside may hold on to them; the grid_ and body_ members
// are set anew on the way.
void ContactInfoScreen::_redraw() {
  const QString type = thread_->type();
  title_->setText(type == u"direct"    ? zv::tr("Contact info", "Taarifa za mtu")
                  : type == u"group" ? zv::tr("Group info", "Taarifa za group")
                                     : zv::tr("Channel info", "Taarifa za channel"));
  // Read before the swap, which starts the new content at the top.
  const int at = scroll_->verticalScrollBar()->value();
  // One column of a readable width, in the middle of a wide window.
  auto* outer = new QWidget;
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(outer);
  body->setObjectName("zvInfoBody");
  body->setMaximumWidth(kInfoWidth);
  centre->addStretch(1);
  // The body gets nearly all the width until it reaches its maximum, and the two stretches share
  // the rest: in a window 1000 wide the body is 620 with 190 on each side.
  centre->addWidget(body, 100);
  centre->addStretch(1);
  body_ = body;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(14);
  column->addWidget(_head());
  column->addWidget(_quick());
  const Json* other = thread_->other();
  const QString about = _direct() ? (other ? text(*other, "about").value_or(QString()) : QString())
                                  : text(thread_->data(), "description").value_or(QString());
  // A text of nothing but spaces counts as none and gets no card; otherwise it is shown untrimmed.
  if (!about.trimmed().isEmpty()) {
    auto* words = infoLabel(about, 14.5, QFont::Normal, Zv::text(), nullptr);
    words->setObjectName("zvInfoAbout");
    words->setWordWrap(true);
    words->setContentsMargins(14, 0, 14, 12);
    column->addWidget(_section(_direct() ? zv::tr("About", "Kuhusu") : zv::tr("Description", "Maelezo"), {words}));
  }
  // The array fixes the order of the extra cards, whatever order they were registered in. A slot
  // without a maker is passed over, and a maker can return null to leave its card out for this
  // chat.
  for (const char* slot : {"encryption", "disappearing", "invite", "members"}) {
    const InfoCard card = infoCards().value(QString::fromLatin1(slot));
    if (!card) continue;
    if (QWidget* made = card(*this)) {
      made->setProperty("infoSlot", QString::fromLatin1(slot));
      column->addWidget(made);
    }
  }
  column->addWidget(_media());
  column->addWidget(_danger());
  column->addStretch(1);
  // The scroll area takes ownership of the new body and deletes the one it held.
  scroll_->setWidget(outer);
  // setWidget turns this background filling on, so it has to be turned off afterwards, or the body
  // would cover the colour painted by the page.
  outer->setAutoFillBackground(false);
  QPointer<QScrollArea> scroll(scroll_);
  // The scroll range is known only after the new body is laid out; set right away, the old
  // position would be cut to the range of that moment. If the new body is shorter, the scroll bar
  // limits the value itself.
  QTimer::singleShot(0, scroll_, [scroll, at] {
    if (scroll) scroll->verticalScrollBar()->setValue(at);
  });
}

QWidget* ContactInfoScreen::_head() {
  auto* head = new QWidget;
  auto* column = new QVBoxLayout(head);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(6);
  const bool direct = _direct();
  AvatarInfo info;
  info.id = thread_->id();
  info.name = thread_->name();
  info.address = thread_->avatarUrl();
  info.api = core_->apiHandle();
  info.size = 104;
  info.square = !direct;
  info.group = !direct;
  auto* avatar = new ZvAvatar(std::move(info), head);
  avatar->setObjectName("zvInfoAvatar");
  column->addWidget(avatar, 0, Qt::AlignHCenter);

  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(6);
  nameRow->addStretch(1);
  auto* name = infoLabel(thread_->name(), 22, QFont::Bold, Zv::text(), head);
  name->setObjectName("zvInfoName");
  name->setWordWrap(true);
  name->setAlignment(Qt::AlignCenter);
  nameRow->addWidget(name);
  if (thread_->official()) {
    auto* badge = new QLabel(head);
    badge->setObjectName("zvInfoBadge");
    badge->setFont(iconFont(kVerified, 18));
    badge->setText(kVerified.text());
    badge->setStyleSheet(QStringLiteral("color: %1;").arg(kVerifiedBlue.name()));
    badge->setToolTip(zv::tr("Official account", "Akaunti rasmi"));
    nameRow->addWidget(badge);
  }
  nameRow->addStretch(1);
  column->addLayout(nameRow);

  const Json* other = thread_->other();
  if (direct && other) {
    const QString profile = text(*other, "name").value_or(QString());
    // The name a person gave themselves is added only when the user saved another one and the two
    // differ, so the same name is not shown twice.
    if (!thread_->savedName().isEmpty() && !profile.isEmpty() && profile != thread_->name()) {
      auto* also = infoLabel(QStringLiteral("~ ") + profile, 13, QFont::Normal, Zv::muted(), head);
      also->setObjectName("zvInfoProfileName");
      also->setAlignment(Qt::AlignCenter);
      column->addWidget(also);
    }
  }
  auto* line = infoLabel(_line(), 13.5, QFont::Normal, Zv::muted(), head);
  line->setObjectName("zvInfoLine");
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  column->addWidget(line);

  // In a direct chat the rename concerns the user's own contact entry, so it needs another party
  // and is not offered for an official account. A group or channel is renamed for its members, so
  // only an admin gets the button.
  const bool mayRename = direct ? other && !thread_->official() : thread_->isAdmin();
  if (mayRename) {
    const bool saved = !thread_->savedName().isEmpty();
    const QString label = !direct ? zv::tr("Rename", "Badilisha jina")
                          : saved ? zv::tr("Rename contact", "Badilisha jina la contact")
                                  : zv::tr("Save number", "Hifadhi namba");
    QPointer<ContactInfoScreen> self(this);
    auto* rename = new InfoPill(direct && !saved ? kUserPlusInfo : icons::pen, label, [self] {
      if (self) launch(self->_act(QStringLiteral("rename")));
    }, head);
    rename->setObjectName("zvInfoRename");
    column->addSpacing(4);
    column->addWidget(rename, 0, Qt::AlignHCenter);
  }
  return head;
}

QWidget* ContactInfoScreen::_quick() {
  auto* tiles = new QWidget;
  tiles->setObjectName("zvInfoQuick");
  auto* row = new QHBoxLayout(tiles);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(10);
  QPointer<ContactInfoScreen> self(this);
  const ThreadPtr thread = thread_;
  const auto add = [&](const char* name, ZvIcon icon, const QString& label, bool on, Action action) {
    auto* tile = new QuickTile(icon, label, on, std::move(action), tiles);
    tile->setObjectName(QString::fromLatin1(name));
    row->addWidget(tile, 1);
  };
  // These two call the call manager directly and not through _act, so they neither reach onAction
  // nor redraw the page. The thread is captured by value, which keeps it alive for the press.
  if (_direct() && !thread_->official()) {
    add("zvInfoVoice", icons::phone, zv::tr("Voice", "Sauti"), false, [thread] { calls().call(thread, QStringLiteral("voice")); });
    add("zvInfoVideo", icons::video, zv::tr("Video", "Video"), false, [thread] { calls().call(thread, QStringLiteral("video")); });
  }
  const bool muted = thread_->muted();
  // The mute tile names what a press will do, so it is never lit: a muted chat shows a bell and
  // "Unmute". The favourite tile instead shows the present state and lights up.
  add("zvInfoMute", muted ? icons::bell : icons::bellSlash,
      muted ? zv::tr("Unmute", "Washa sauti") : zv::tr("Mute", "Zima sauti"), false, [self] {
        if (self) launch(self->_act(QStringLiteral("mute")));
      });
  const bool favorite = thread_->favorite();
  add("zvInfoFavorite", icons::star, favorite ? zv::tr("Favorited", "Kipendwa") : zv::tr("Favorite", "Kipendwa"), favorite,
      [self] {
        if (self) launch(self->_act(QStringLiteral("fav")));
      });
  return tiles;
}

QWidget* ContactInfoScreen::_media() {
  std::vector<ChatMessage> items = infoMedia(*thread_);
  const QString count = QString::number(items.size());
  if (items.empty()) {
    // The former grid goes with the old body, so the member must not keep pointing at it.
    grid_ = nullptr;
    auto* none = infoLabel(zv::tr("Photos and videos you share here will show up in this list.",
                                  "Picha na video mnazotumiana hapa zitaonekana hapa."),
                           13.5, QFont::Normal, Zv::muted(), nullptr);
    none->setObjectName("zvInfoMediaNone");
    none->setWordWrap(true);
    none->setContentsMargins(14, 0, 14, 14);
    return _section(zv::tr("Photos and videos", "Picha na video"), {none}, count);
  }
  // Made without a parent: the layout of the holder, then _section, and at last the scroll area
  // adopt it, one after the other. Until then the grid finds no scroll area to follow.
  grid_ = new InfoMediaGrid(core_, thread_, std::move(items));
  auto* holder = new QWidget;
  auto* pad = new QVBoxLayout(holder);
  pad->setContentsMargins(12, 0, 12, 12);
  pad->addWidget(grid_);
  QWidget* card = _section(zv::tr("Photos and videos", "Picha na video"), {holder}, count);
  card->setObjectName("zvInfoMedia");
  return card;
}

QWidget* ContactInfoScreen::_danger() {
  QPointer<ContactInfoScreen> self(this);
  // Makes the handler for one action name. Keeping the bare pointer is fine because the names
  // passed here are string literals, which live as long as the program.
  const auto act = [self](const char* name) {
    return [self, name] {
      if (self) launch(self->_act(QString::fromLatin1(name)));
    };
  };
  QList<QWidget*> rows;
  const QString type = thread_->type();
  if (type == u"direct") {
    if (thread_->other() && !thread_->official()) {
      const QString name = thread_->name();
      rows << _row(icons::ban,
                   thread_->blocked() ? zv::tr("Unblock ", "Mwondolee zuio ") + name : zv::tr("Block ", "Mzuie ") + name,
                   act("block"), true);
    }
    rows << _row(kBroomInfo, zv::tr("Clear messages", "Futa jumbe"), act("clear"), true);
  } else if (type == u"group") {
    rows << _row(icons::signOut, zv::tr("Exit group", "Toka kwenye group"), act("leave"), true);
  } else {
    // Exit, unfollow and delete all send "leave"; whoever handles the action has to tell them
    // apart by the thread's type and ownership. The same goes for "block", which is also sent to
    // unblock.
    rows << (thread_->isOwner() ? _row(icons::trash, zv::tr("Delete channel", "Futa channel"), act("leave"), true)
                                : _row(icons::signOut, zv::tr("Unfollow channel", "Acha kufuata channel"), act("leave"), true));
  }
  QWidget* card = _section(QString(), rows);
  card->setObjectName("zvInfoDanger");
  return card;
}

// Puts the given widgets into a card, which becomes their parent and so owns them. The count is
// drawn only next to a title; without a title the top margin shrinks from 12 to 4.
QWidget* ContactInfoScreen::_section(const QString& title, const QList<QWidget*>& children, const QString& count) {
  // A rounded card behind the section.
  auto* card = new RoundBox(Zv::surface, 16, nullptr, Zv::border);
  card->setObjectName("zvInfoSection");
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, title.isEmpty() ? 4 : 12, 0, 4);
  column->setSpacing(8);
  if (!title.isEmpty()) {
    auto* head = new QHBoxLayout;
    head->setContentsMargins(14, 0, 14, 0);
    head->setSpacing(6);
    auto* heading = infoLabel(title, 12.5, QFont::Bold, Zv::muted(), card);
    heading->setObjectName("zvInfoSectionTitle");
    head->addWidget(heading);
    if (!count.isEmpty()) {
      auto* number = infoLabel(count, 12.5, QFont::Bold, Zv::dim(), card);
      number->setObjectName("zvInfoSectionCount");
      head->addWidget(number);
    }
    head->addStretch(1);
    column->addLayout(head);
  }
  for (QWidget* child : children) {
    child->setParent(card);
    column->addWidget(child);
  }
  return card;
}

QWidget* ContactInfoScreen::_row(ZvIcon icon, const QString& label, std::function<void()> onTap, bool danger) {
  // Read before the move in the next line, after which onTap can no longer be relied on.
  const bool taps = bool(onTap);
  auto* row = new InfoRow(icon, label, std::move(onTap), danger, nullptr);
  row->setObjectName("zvInfoRow");
  row->setTaps(taps);
  return row;
}

QCoro::Task<> ContactInfoScreen::_act(QString name) {
  return _actOf(QPointer<ContactInfoScreen>(this), onAction_, thread_, std::move(name));
}

// Static, with all it needs passed by value: the page can be closed and deleted while the action
// waits, for instance on a question to the user, and the coroutine must not touch `this`
// afterwards. An exception from onAction passes to the caller and skips the redraw.
QCoro::Task<> ContactInfoScreen::_actOf(QPointer<ContactInfoScreen> self, OnAction onAction, ThreadPtr thread,
                                        QString name) {
  if (onAction) co_await onAction(thread, name);
  if (!self || !self->shown()) co_return;
  // A leave that was cancelled or did not go through leaves the chat in the core, and the page
  // stays and redraws. Only when the chat is gone does the page close, and it does so without a
  // result.
  if (name == u"leave" && !self->core_->thread(thread->id())) {
    self->finish();
    co_return;
  }
  self->_redraw();
}

namespace {

// Runs an operation for the page and redraws whether it succeeded or failed, so the page shows the
// state that was really reached. The error is held until it is known that the page is still open:
// it is then shown, and otherwise dropped. As in _actOf, the page is reached only through the
// guarded pointer after the wait.
QCoro::Task<> busyOf(QPointer<ContactInfoScreen> self, std::function<QCoro::Task<>()> operation) {
  std::exception_ptr failure;
  try {
    if (operation) co_await operation();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) self->_say(failure);
  self->_redraw();
}

}  // namespace

QCoro::Task<> ContactInfoScreen::_busy(std::function<QCoro::Task<>()> operation) {
  return busyOf(QPointer<ContactInfoScreen>(this), std::move(operation));
}

// The zv:: is needed in both overloads: an unqualified _say would find only the members of this
// class, which hide the free function.
void ContactInfoScreen::_say(const QString& text) { zv::_say(this, text); }

void ContactInfoScreen::_say(std::exception_ptr error) { zv::_say(this, std::move(error)); }

// Gives back the id of the conversation the page closed with, or nothing when it closed without
// one, as with the back button. A missing context, core or thread gives nothing at once, and no
// page is made.
QCoro::Task<std::optional<QString>> openContactInfo(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                                                   ContactInfoScreen::OnAction onAction) {
  if (!context || !core || !thread) co_return std::nullopt;
  auto* page = new ContactInfoScreen(std::move(core), std::move(thread), std::move(onAction));
  QVariant result;
  // Inside a navigator the page is pushed onto its stack; elsewhere it opens as a sub-screen. Both
  // wait until the page is closed.
  if (Navigator* navigator = Navigator::of(context))
    result = co_await navigator->push(page);
  else
    result = co_await openSubScreen(context, page);
  const QString id = result.toString();
  if (id.isEmpty()) co_return std::nullopt;
  co_return id;
}

// Registers the page under a name, so other screens can open it without depending on this class.
// An invalid QVariant tells them that no conversation came back.
void useContactInfo() {
  setNeighbour(neighbour::contactInfo, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    const std::optional<QString> open =
        co_await openContactInfo(context, std::move(args.core), std::move(args.thread), std::move(args.onAction));
    co_return open ? QVariant(*open) : QVariant();
  });
}

}  // namespace zv
