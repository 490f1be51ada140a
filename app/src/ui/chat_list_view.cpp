/*
 * Keeps a chat list in step with the engine and paints its rows. ChatListModel turns threads into
 * entries holding sort keys and a finished ChatRow; reload rebuilds them all, while refresh
 * compares each changed chat with its present row and removes, inserts or updates it.
 * ChatRowDelegate reads those rows directly through rowAt and paints them, using offscreen widgets
 * for avatars and count badges. ChatListView joins the two and turns clicks and context menu
 * events into signals carrying the chat id. Scope, draft source, clock and open chat shape the
 * entries, so changing one must rebuild the rows it affects.
 */
#include "ui/chat_list_view.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "lang.h"
#include "ui/controls.h"

namespace zv {
namespace {

constexpr ZvIcon kSquare{0xf0c8, true};
constexpr ZvIcon kSquareChecked{0xf14a};
constexpr ZvIcon kVerified{0xf0a3};
constexpr ZvIcon kStar{0xf005};
constexpr ZvIcon kCheck{0xf00c};
constexpr ZvIcon kCheckDouble{0xf560};
constexpr ZvIcon kHourglass{0xf252};
constexpr ZvIcon kCircleCheck{0xf058};
constexpr qreal kPad = 14;
constexpr qreal kAvatar = 48;
const QColor kVerifiedBlue = QColor::fromRgba(0xFF1D9BF0);
// The top byte is alpha: 0x38 is 56 of 255, about 22 percent, so the card's fill shows through the
// border.
const QColor kOpenBorder = QColor::fromRgba(0x387C5CFF);

QString elided(const QFont& font, const QString& text, qreal width) {
  // In a narrow row the space left for text can fall below zero, hence the floor.
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, qMax<qreal>(0, width));
}

// Draws a text from the left edge of `line`; gives its width.
qreal drawText(QPainter& p, const QRectF& line, const QFont& font, const QColor& color, const QString& text) {
  p.setFont(font);
  p.setPen(color);
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  return QFontMetricsF(font).horizontalAdvance(text);
}

QRectF iconBox(qreal x, const QRectF& line, qreal side) {
  return {x, line.center().y() - side / 2, side, side};
}

// The marks of the second line, in the order they stand.
std::vector<std::pair<ZvIcon, QColor>> marksOf(const ChatRow& row) {
  std::vector<std::pair<ZvIcon, QColor>> marks;
  if (row.muted) marks.emplace_back(icons::bellSlash, Zv::dim());
  if (row.teamWaiting) marks.emplace_back(kHourglass, Zv::gold());
  if (row.teamSolved) marks.emplace_back(kCircleCheck, Zv::ok());
  if (row.pinned) marks.emplace_back(icons::thumbtack, Zv::dim());
  return marks;
}

}  // namespace

// ---- ChatListModel ----

ChatListModel::ChatListModel(std::shared_ptr<ChatCore> core, QObject* parent)
    : QAbstractListModel(parent),
      core_(std::move(core)),
      draftOf_([](const QString&) { return QString(); }),
      clock_([] { return QDateTime::currentDateTime(); }) {
  // Building rows calls draftOf_ and clock_, so both need their defaults before this runs.
  reload();
}

void ChatListModel::setScope(ChatListScope scope) {
  scope_ = std::move(scope);
  reload();
}

void ChatListModel::reload() {
  // Worked out once here because belongs tests it against every thread, also in later refreshes.
  needle_ = searchNeedle(scope_.search);
  beginResetModel();
  entries_.clear();
  const auto threads = scope_.archived ? archivedOf(*core_, scope_.tab) : threadsOf(*core_, scope_.tab);
  // Nothing is sorted here: rows keep the order the threads come in, and placeFor puts later
  // changes in the right place only if that order agrees with ranksBefore.
  for (const ThreadPtr& thread : threads) {
    if (belongs(thread)) entries_.push_back(entryOf(*thread));
  }
  endResetModel();
}

// Decides whether a chat has a row in the present scope. A null thread has none, which lets
// refresh drop the row of an id the engine no longer finds. In the archived view the filter and
// search are passed over.
bool ChatListModel::belongs(const ThreadPtr& thread) const {
  if (!thread || thread->archived() != scope_.archived || thread->type() != typeOfTab(scope_.tab)) return false;
  return scope_.archived || keepsChat(*thread, scope_.filterKey, needle_);
}

ChatListModel::Entry ChatListModel::entryOf(const ChatThread& thread) const {
  const QString id = thread.id();
  const RowContext context{core_->userId(), clock_(), !openId_.isEmpty() && id == openId_, draftOf_(id)};
  // Rank is 0 for every archived chat, so there sortAt alone decides the order.
  return {scope_.archived ? 0 : rankOf(thread), thread.sortAt(), chatRowOf(thread, context)};
}

int ChatListModel::rowOf(const QString& id) const {
  const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.row.id == id; });
  return at == entries_.end() ? -1 : static_cast<int>(at - entries_.begin());
}

// Counts the entries that must stand before this one and those that tie with it; any place from
// before to before + equal is valid. A row from index 3 with one entry before and one tie is
// clamped to 1..2 and lands at 2, the shortest move. A new entry (skip -1) goes ahead of its ties.
// The result is an index in the list without the skipped row, which is also the row's final index
// after a move.
int ChatListModel::placeFor(const Entry& entry, int skip) const {
  int before = 0, equal = 0;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    if (i == skip) continue;
    const Entry& other = entries_[static_cast<std::size_t>(i)];
    if (ranksBefore(other.rank, other.sortAt, entry.rank, entry.sortAt))
      ++before;
    else if (!ranksBefore(entry.rank, entry.sortAt, other.rank, other.sortAt))
      ++equal;
  }
  return skip < 0 ? before : std::clamp(skip, before, before + equal);
}

// Rows are looked up anew for each id, since handling one chat can shift the others. The thread is
// dereferenced only after belongs has ruled out null.
void ChatListModel::refresh(const QSet<QString>& changedIds) {
  for (const QString& id : changedIds) {
    const int row = rowOf(id);
    const ThreadPtr thread = core_->thread(id);
    if (!belongs(thread)) {
      if (row >= 0) remove(row);
    } else if (row < 0) {
      insert(entryOf(*thread));
    } else {
      update(row, entryOf(*thread));
    }
  }
}

void ChatListModel::update(int row, Entry entry) {
  const int to = placeFor(entry, row);
  if (to != row) {
    // Qt wants the destination as the row to insert before, counted prior to the move: going from
    // 1 to 3 passes 4, while going from 3 to 1 passes 1. A move onto itself is refused by Qt,
    // which is why equal places skip this block.
    beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
    // Rotating shifts the rows in between by one and keeps their order: with A B C D, moving 1 to
    // 3 gives A C D B.
    auto moved = entries_.begin() + row;
    if (to > row)
      std::rotate(moved, moved + 1, entries_.begin() + to + 1);
    else
      std::rotate(entries_.begin() + to, moved, moved + 1);
    endMoveRows();
  }
  // The new content is stored only once the move is announced, at the row's final index, so
  // dataChanged points at the right row.
  entries_[static_cast<std::size_t>(to)] = std::move(entry);
  emit dataChanged(index(to), index(to));
}

void ChatListModel::remove(int row) {
  beginRemoveRows({}, row, row);
  entries_.erase(entries_.begin() + row);
  endRemoveRows();
}

void ChatListModel::insert(Entry entry) {
  // The place must be known before beginInsertRows, which announces it to the views while the list
  // is still unchanged.
  const int at = placeFor(entry, -1);
  beginInsertRows({}, at, at);
  entries_.insert(entries_.begin() + at, std::move(entry));
  endInsertRows();
}

// Drops empty ids, because an empty id means that no chat is open, and merges duplicates through
// the set.
void ChatListModel::refreshRowsOf(const QStringList& ids) {
  QSet<QString> present;
  for (const QString& id : ids) {
    if (!id.isEmpty()) present.insert(id);
  }
  refresh(present);
}

void ChatListModel::setOpenId(const QString& id) {
  if (id == openId_) return;
  // openId_ changes first, because entryOf reads it while both the row that was open and the newly
  // open one are rebuilt.
  const QString was = std::exchange(openId_, id);
  refreshRowsOf({was, id});
}

// Each entry holds a draft taken when it was built, so a new source means a full rebuild. The
// function is called for every row without a check, so it must not be empty.
void ChatListModel::setDraftSource(DraftOf draftOf) {
  draftOf_ = std::move(draftOf);
  reload();
}

void ChatListModel::setChosen(std::optional<QSet<QString>> chosen) {
  chosen_ = std::move(chosen);
  // The choice is read at paint time and is not part of the entries, so a repaint will do. An
  // empty list has no first or last index to name.
  if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

void ChatListModel::setClock(Clock clock) {
  clock_ = std::move(clock);
  reload();
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so any valid parent reports zero rows.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Serves only the name and the id; the delegate takes everything else from rowAt.
QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChatRow& row = rowAt(index.row());
  if (role == Qt::DisplayRole) return row.name;
  if (role == IdRole) return row.id;
  return {};
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names.insert(IdRole, "chatId");
  return names;
}

// ---- ChatRowDelegate ----

ChatRowDelegate::ChatRowDelegate(std::shared_ptr<ZeloApi> api, QAbstractItemView* view)
    : QStyledItemDelegate(view),
      api_(std::move(api)),
      view_(view),
      holder_(std::make_unique<QWidget>()),
      badge_(new CountBadge(0, false, false, holder_.get())),
      mutedBadge_(new CountBadge(0, false, true, holder_.get())) {}

ChatRowDelegate::~ChatRowDelegate() = default;

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The height is the same for every row, as setUniformItemSizes in the view requires.
  return {option.rect.width(), kRowHeight};
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast needs the ChatListModel itself as the index's model; with a proxy in between, nothing
  // would be painted.
  const auto* model = qobject_cast<const ChatListModel*>(index.model());
  if (!model || index.row() >= model->rowCount()) return;
  // The view hands one painter from row to row, so pen, brush and hints must not leak into the
  // next.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  paintRow(*painter, option.rect, model->rowAt(index.row()), *model, option.state & QStyle::State_MouseOver);
  painter->restore();
}

void ChatRowDelegate::paintRow(QPainter& p, const QRectF& box, const ChatRow& row, const ChatListModel& model,
                               bool hover) const {
  const QRectF card = box.adjusted(6, 2, -6, -2);
  // The open chat's look wins over hover. The empty check keeps "no chat open" from matching a
  // row.
  if (!model.openId().isEmpty() && row.id == model.openId()) {
    p.setPen(QPen(kOpenBorder, 1));
    p.setBrush(Zv::active());
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  } else if (hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::hover());
    p.drawRoundedRect(card, 14, 14);
  }
  // x moves right past each part: text starts at 14 + 48 + 12 = 74 from the row's left edge, or at
  // 104 when the check box takes its 30.
  qreal x = box.left() + kPad;
  if (const auto& chosen = model.chosen()) {
    const bool on = chosen->contains(row.id);
    paintIcon(p, iconBox(x, box, 20), on ? kSquareChecked : kSquare, 18, on ? Zv::gold() : Zv::dim());
    x += 30;
  }
  const ZvAvatar& avatar = avatarFor(row);
  paintAvatar(p, QPointF(x, box.center().y() - kAvatar / 2), avatar.info(), avatar.picture());
  x += kAvatar + 12;
  const qreal right = box.right() - kPad;
  paintFirstLine(p, QRectF(x, box.top() + 13, right - x, 22), row);
  paintSecondLine(p, QRectF(x, box.top() + 38, right - x, 20), row);
}

void ChatRowDelegate::paintFirstLine(QPainter& p, QRectF line, const ChatRow& row) const {
  // The time goes first because its width decides how much room the name gets.
  if (!row.time.isEmpty()) {
    const QFont font = zvFont(12, row.unread ? QFont::DemiBold : QFont::Normal);
    const qreal width = QFontMetricsF(font).horizontalAdvance(row.time);
    p.setFont(font);
    p.setPen(row.unread ? Zv::gold() : Zv::dim());
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
    line.setRight(line.right() - width - 8);
  }
  // Room for the marks is set aside before the name is shortened, 38 with both, so a long name
  // cannot push them into the time.
  const qreal marks = (row.official ? 20 : 0) + (row.favorite ? 18 : 0);
  const QFont font = zvFont(15, row.unread ? QFont::Bold : QFont::DemiBold);
  qreal x = line.left() + drawText(p, line, font, Zv::text(), elided(font, row.name, line.width() - marks));
  if (row.official) {
    paintIcon(p, iconBox(x + 4, line, 16), kVerified, 14, kVerifiedBlue);
    x += 20;
  }
  if (row.favorite) paintIcon(p, iconBox(x + 4, line, 14), kStar, 11, Zv::gold());
}

void ChatRowDelegate::paintSecondLine(QPainter& p, QRectF line, const ChatRow& row) const {
  // The right end is painted first, since it tells where the preview has to stop.
  line.setRight(paintEnd(p, line, row));
  // Ticks take precedence over a draft label. Either prefix moves the line's left edge, so the
  // preview is shortened to what remains.
  if (row.showsTicks()) {
    paintIcon(p, iconBox(line.left(), line, 16), row.seen ? kCheckDouble : kCheck, 12,
              row.seen ? Zv::readTick() : Zv::dim());
    line.setLeft(line.left() + 19);
    line.setLeft(line.left() + drawText(p, line, zvFont(13.5), Zv::dim(), zv::tr("You", "Wewe") + ": "));
  } else if (row.showsDraft()) {
    const QString label = zv::tr("Draft:", "Rasimu:") + QLatin1Char(' ');
    line.setLeft(line.left() + drawText(p, line, zvFont(13.5, QFont::DemiBold), Zv::bad(), label));
  }
  const QFont font = zvFont(13.5, row.unread ? QFont::Medium : QFont::Normal);
  const QColor color = row.typing ? Zv::ok() : row.unread ? Zv::text() : Zv::muted();
  drawText(p, line, font, color, elided(font, row.preview, line.width()));
}

// Draws the marks and the badge or dot at the right end; gives where the preview must stop.
qreal ChatRowDelegate::paintEnd(QPainter& p, const QRectF& line, const ChatRow& row) const {
  qreal right = line.right();
  // A count takes precedence over the plain dot, which appears only for a chat marked unread with
  // no unread messages counted.
  if (row.unreadCount > 0) {
    // Two badge widgets serve all rows as stamps: set the count, fit the size, then render at this
    // row's place. The size must be fitted first, because the position depends on the width.
    CountBadge& badge = row.muted ? *mutedBadge_ : *badge_;
    badge.setCount(row.unreadCount);
    badge.resize(badge.sizeHint());
    right -= badge.width();
    badge.render(&p, QPointF(right, line.center().y() - badge.height() / 2.0).toPoint(), QRegion(),
                 QWidget::DrawChildren);
    right -= 8;
  } else if (row.markedUnread) {
    right -= 12;
    const QRectF dot(right, line.center().y() - 6, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::brand().over(dot));
    p.drawEllipse(dot);
    right -= 8;
  }
  const auto marks = marksOf(row);
  // Walking backwards from the right edge leaves the marks in marksOf order from left to right.
  // With the right edge at 300 and two marks, they start at 284 and 264, and the preview ends at
  // 256.
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    right -= 16;
    paintIcon(p, iconBox(right, line, 16), mark->first, 12, mark->second);
    right -= 4;
  }
  return right - 4;
}

// Keeps one avatar widget per chat id, owned by holder_ and reused across paints, so a repaint
// does not create it again. A settled picture repaints the whole viewport, as the avatar does not
// know its row.
ZvAvatar& ChatRowDelegate::avatarFor(const ChatRow& row) const {
  AvatarInfo info{row.id, row.name, row.avatarUrl, api_, kAvatar, row.online, !row.person, !row.person};
  ZvAvatar*& avatar = avatars_[row.id];
  if (!avatar) {
    avatar = new ZvAvatar(info, holder_.get());
    connect(avatar, &ZvAvatar::pictureSettled, view_->viewport(), qOverload<>(&QWidget::update));
    return *avatar;
  }
  const AvatarInfo& was = avatar->info();
  // setInfo is called only when a shown detail differs, because this runs on every paint of the
  // row.
  if (was.name != info.name || was.address != info.address || was.online != info.online || was.square != info.square)
    avatar->setInfo(std::move(info));
  return *avatar;
}

// ---- ChatListView ----

ChatListView::ChatListView(std::shared_ptr<ChatCore> core, QWidget* parent)
    : QListView(parent), model_(new ChatListModel(core, this)) {
  setModel(model_);
  // The view does not take ownership of a delegate; the parent passed here does.
  setItemDelegate(new ChatRowDelegate(core->apiHandle(), this));
  setUniformItemSizes(true);
  // Tracking and the hover attribute let rows react to the pointer with no button pressed, which
  // the delegate's hover card relies on.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  viewport()->setAutoFillBackground(false);
  connect(this, &QListView::clicked, this,
          [this](const QModelIndex& index) { emit chatTapped(index.data(ChatListModel::IdRole).toString()); });
}

void ChatListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // A right click below the last row belongs to no chat and asks for no menu.
  if (!index.isValid()) return;
  emit chatMenuRequested(index.data(ChatListModel::IdRole).toString(), event->globalPos());
  event->accept();
}

}  // namespace zv
