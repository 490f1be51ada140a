/*
 * Keeps the chats of one scope as a sorted list model, draws them with a delegate and turns mouse
 * input into signals. Lead rows stand before the chats, so two numberings are in use: view rows,
 * which include the leads, and positions in entries_, which are lower by leadCount(). Each entry
 * holds its sort place at once but its texts only after the first read. Changes reach the model
 * through setScope(), reload() and refresh(), which make the smallest change they can so that the
 * view keeps its scroll position. The delegate reads rows, open id and chosen ids straight from
 * the model.
 */
#include "ui/home/chat_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <optional>

#include "net/api.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/laid_text.h"

namespace zv {
namespace {

constexpr ZvIcon kSquare{0xf0c8, true};
constexpr ZvIcon kSquareChecked{0xf14a};
constexpr ZvIcon kVerified{0xf0a3};
constexpr ZvIcon kStar{0xf005};
constexpr ZvIcon kCheck{0xf00c};
constexpr ZvIcon kCheckDouble{0xf560};
constexpr ZvIcon kClock{0xf017, true};
constexpr ZvIcon kHourglass{0xf252};
constexpr ZvIcon kArchiveBox{0xf187};
constexpr ZvIcon kCompass{0xf14e};
constexpr ZvIcon kChevronRight{0xf054};
constexpr qreal kPad = 14;
constexpr qreal kAvatar = 48;
const QColor kVerifiedBlue = QColor::fromRgba(0xFF1D9BF0);
// The first byte is alpha: 0x38 is 56 of 255, so the border is about 22 percent opaque.
const QColor kOpenBorder = QColor::fromRgba(0x387C5CFF);

// Draws a text from the left edge of `line`, cut with "…" where it is wider than `room`; gives its width.
qreal drawText(QPainter& p, const QRectF& line, const QFont& font, const QColor& color, const QString& text,
               std::optional<qreal> room = std::nullopt) {
  // Passing -1 stands for no limit, so a room that came out negative is raised to 0; otherwise a
  // very narrow row would draw its text uncut.
  p.setPen(color);
  return drawLaidText(p, line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, font, text,
                      room ? qMax<qreal>(0, *room) : -1);
}

QRectF iconBox(qreal x, const QRectF& line, qreal side) {
  return {x, line.center().y() - side / 2, side, side};
}

// The marks of the second line, in the order they stand.
std::vector<std::pair<ZvIcon, QColor>> marksOf(const ChatRow& row) {
  std::vector<std::pair<ZvIcon, QColor>> marks;
  if (row.muted) marks.emplace_back(icons::bellSlash, Zv::dim());
  if (row.teamWaiting) marks.emplace_back(kHourglass, Zv::gold());
  if (row.teamSolved) marks.emplace_back(icons::circleCheck, Zv::ok());
  if (row.pinned) marks.emplace_back(icons::thumbtack, Zv::dim());
  return marks;
}

// The inset is the same as that of the card in paintRow(), so hover and open highlight cover the
// same area.
void paintHover(QPainter& p, const QRectF& box) {
  p.setPen(Qt::NoPen);
  p.setBrush(Zv::hover());
  p.drawRoundedRect(box.adjusted(6, 2, -6, -2), 14, 14);
}

QString leadLabel(const Lead& lead) {
  switch (lead.kind) {
    case LeadRow::FindChannels:
      return zv::tr("Find channels", "Tafuta channel");
    case LeadRow::Archived:
      return zv::tr("Archived", "Zilizohifadhiwa");
    case LeadRow::BackToChats:
      return zv::tr("Back to chats", "Rudi kwenye chat");
  }
  return {};
}

}  // namespace

// ---- ChatListModel ----

ChatListModel::ChatListModel(std::shared_ptr<ChatCore> core, QObject* parent)
    : QAbstractListModel(parent),
      core_(std::move(core)),
      draftOf_([](const QString&) { return QString(); }),
      clock_([] { return QDateTime::currentDateTime(); }) {
  // Until setDraftSource() and setClock() are called, the rows have no drafts and take the time
  // from the system.
  reload();
  // A row's texts (its preview, its time) are made in the language of the moment.
  connect(&appLanguage(), &TextNotifier::changed, this, &ChatListModel::reload);
}

// With the same tab and the same archived setting only the filter, folder or search differs, so
// narrowTo() tries to remove and insert just the rows concerned. The scope and needle are stored
// first because wanted() reads them. If the order does not fit, reload() starts over, whatever
// narrowTo() has already removed.
void ChatListModel::setScope(ChatListScope scope) {
  if (scope == scope_) return;
  const bool sameList = scope.tab == scope_.tab && scope.archived == scope_.archived;
  scope_ = std::move(scope);
  needle_ = searchNeedle(scope_.search);
  if (!sameList || !narrowTo(wanted())) reload();
}

// Only the places are worked out here; the texts wait for rowAt(), so a long list costs little
// until its rows come into sight. The reset makes the view drop its scroll position and selection,
// which is why the other paths avoid it.
void ChatListModel::reload() {
  needle_ = searchNeedle(scope_.search);
  const std::vector<ThreadPtr> threads = wanted();
  beginResetModel();
  entries_.clear();
  entries_.reserve(threads.size());
  for (const ThreadPtr& thread : threads) entries_.push_back(placeOf(thread));
  endResetModel();
}

// Uses the same belongs() test as refresh(), so a list laid out in one go and one changed row by
// row hold the same chats.
std::vector<ThreadPtr> ChatListModel::wanted() const {
  std::vector<ThreadPtr> threads = scope_.archived ? archivedOf(*core_, scope_.tab) : threadsOf(*core_, scope_.tab);
  std::erase_if(threads, [this](const ThreadPtr& thread) { return !belongs(thread); });
  return threads;
}

// Turns the present rows into the wanted ones in three steps: remove what is gone, check that the
// rest is in order, insert what is new. Entries that stay keep their finished texts. On false the
// unwanted rows are already removed, and the caller must reload.
bool ChatListModel::narrowTo(const std::vector<ThreadPtr>& threads) {
  QSet<QString> keep;
  keep.reserve(static_cast<qsizetype>(threads.size()));
  for (const ThreadPtr& thread : threads) keep.insert(thread->id());
  const int lead = leadCount();
  // Walks from the end so that a removal does not shift positions still to be visited, and takes
  // neighbours out as one run. With A B C D E and only A and D kept, E goes first, then B and C
  // together.
  for (int i = chatCount() - 1; i >= 0;) {
    if (keep.contains(entries_[static_cast<std::size_t>(i)].thread->id())) {
      --i;
      continue;
    }
    const int last = i;
    while (i >= 0 && !keep.contains(entries_[static_cast<std::size_t>(i)].thread->id())) --i;
    beginRemoveRows({}, lead + i + 1, lead + last);
    entries_.erase(entries_.begin() + i + 1, entries_.begin() + last + 1);
    endRemoveRows();
  }
  // The rows left must stand in the new order; else the caller starts over.
  std::size_t held = 0;
  // Counts how many held entries turn up in the wanted order. Held A C against wanted A B C counts
  // 2 and passes; held C A stops at 1 and fails.
  for (const ThreadPtr& thread : threads) {
    if (held < entries_.size() && entries_[held].thread->id() == thread->id()) ++held;
  }
  if (held != entries_.size()) return false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < threads.size();) {
    const auto isHeld = [&] { return next < entries_.size() && entries_[next].thread->id() == threads[i]->id(); };
    if (isHeld()) {
      ++i, ++next;
      continue;
    }
    // Gathers the new chats up to the next held one, so each gap needs a single insert. From held
    // A D to wanted A B C D, one run of B and C goes in at position 1.
    std::vector<Entry> run;
    for (; i < threads.size() && !isHeld(); ++i) run.push_back(placeOf(threads[i]));
    const int at = lead + static_cast<int>(next);
    beginInsertRows({}, at, at + static_cast<int>(run.size()) - 1);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(next), std::make_move_iterator(run.begin()),
                    std::make_move_iterator(run.end()));
    endInsertRows();
    next += run.size();
  }
  return true;
}

// A null thread does not belong, which lets refresh() drop the row of a chat the core no longer
// has. The archived view ignores folder, filter and search, and shows all archived chats of the
// tab's type.
bool ChatListModel::belongs(const ThreadPtr& thread) const {
  if (!thread || thread->archived() != scope_.archived || thread->type() != typeOfTab(scope_.tab)) return false;
  if (scope_.archived) return true;
  if (scope_.only && !scope_.only->contains(thread->id())) return false;
  return keepsChat(*thread, scope_.filterKey, needle_);
}

// Makes the texts right away, unlike placeOf(), because update() compares them with the held ones
// to see whether anything changed.
ChatListModel::Entry ChatListModel::entryOf(const ThreadPtr& thread) const {
  Entry entry = placeOf(thread);
  entry.row = makeRow(*thread, clock_());
  return entry;
}

// Archived chats all get rank 0, so among them only sortAt decides the place.
ChatListModel::Entry ChatListModel::placeOf(const ThreadPtr& thread) const {
  return {scope_.archived ? 0 : rankOf(*thread), thread->sortAt(), thread, std::nullopt};
}

ChatRow ChatListModel::makeRow(const ChatThread& thread, const QDateTime& now) const {
  const QString id = thread.id();
  const RowContext context{core_->userId(), now, !openId_.isEmpty() && id == openId_, draftOf_(id)};
  return chatRowOf(thread, context);
}

// Makes the texts on first use and keeps them. A time text thus stays as it was made until the
// entry is rebuilt, so a new day needs a reload().
const ChatRow& ChatListModel::rowAt(int row) const {
  const Entry& entry = entryAt(row);
  if (!entry.row) entry.row = makeRow(*entry.thread, clock_());
  return *entry.row;
}

// Gives a view row, leads included, or -1 when the chat has no row. Callers subtract leadCount()
// to get the position in entries_.
int ChatListModel::rowOf(const QString& id) const {
  const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.thread->id() == id; });
  return at == entries_.end() ? -1 : leadCount() + static_cast<int>(at - entries_.begin());
}

// Gives the position an entry should take among the others, with the one at skip left out. A new
// entry (skip -1) goes ahead of its equals. A held one moves no further than it must: with 2
// before it and 3 equal, it may stand anywhere from 2 to 5, so from 4 it stays, from 7 it goes to
// 5 and from 0 to 2.
int ChatListModel::placeFor(const Entry& entry, int skip) const {
  int before = 0, equal = 0;
  for (int i = 0; i < chatCount(); ++i) {
    if (i == skip) continue;
    const Entry& other = entries_[static_cast<std::size_t>(i)];
    if (ranksBefore(other.rank, other.sortAt, entry.rank, entry.sortAt))
      ++before;
    else if (!ranksBefore(entry.rank, entry.sortAt, other.rank, other.sortAt))
      ++equal;
  }
  return skip < 0 ? before : std::clamp(skip, before, before + equal);
}

// Handles a few changes one at a time and larger sets in one step. The row is looked up afresh for
// each id, since the change before may have shifted it. A chat can leave, enter or be updated, and
// an id that neither has a row nor belongs is passed over.
void ChatListModel::refresh(const QSet<QString>& changedIds) {
  if (changedIds.size() > kRowByRow) {
    rearrange(changedIds);
    return;
  }
  for (const QString& id : changedIds) {
    const int row = rowOf(id);
    const ThreadPtr thread = core_->thread(id);
    if (!belongs(thread)) {
      if (row >= 0) remove(row - leadCount());
    } else if (row < 0) {
      insert(entryOf(thread));
    } else {
      update(row - leadCount(), entryOf(thread));
    }
  }
}

// Many changes at once (a full load, a long time offline): the list is laid out again in one step;
// unchanged rows keep their content, and the view keeps its scroll position, selection and hover.
void ChatListModel::rearrange(const QSet<QString>& changedIds) {
  // Qt requires this signal before the rows change. The persistent indexes and their chat ids are
  // noted next, while entries_ still has the old order.
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  QStringList idsBefore;
  idsBefore.reserve(before.size());
  // Lead rows are noted with an empty id, as they keep their row number through the change.
  for (const QModelIndex& index : before)
    idsBefore << (isLead(index.row()) ? QString() : entryAt(index.row()).thread->id());
  QHash<QString, Entry> kept;
  kept.reserve(static_cast<qsizetype>(entries_.size()));
  // Changed chats are left out of the kept ones, so they come back without texts and are made anew
  // when read.
  for (Entry& entry : entries_) {
    if (QString id = entry.thread->id(); !changedIds.contains(id)) kept.insert(id, std::move(entry));
  }
  entries_.clear();
  for (const ThreadPtr& thread : wanted()) {
    auto held = kept.find(thread->id());
    entries_.push_back(held != kept.end() ? std::move(*held) : placeOf(thread));
  }
  QHash<QString, int> rows;
  rows.reserve(static_cast<qsizetype>(entries_.size()));
  for (int i = 0; i < chatCount(); ++i) rows.insert(entries_[static_cast<std::size_t>(i)].thread->id(), leadCount() + i);
  QModelIndexList after;
  after.reserve(before.size());
  // Runs after entries_ is filled, because index() gives an invalid index for rows beyond
  // rowCount(). An index whose chat is gone becomes invalid.
  for (qsizetype i = 0; i < before.size(); ++i) {
    const int row = idsBefore[i].isEmpty() ? before[i].row() : rows.value(idsBefore[i], -1);
    after << (row >= 0 ? index(row) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

// Takes a position in entries_, not a view row. Moves the row if its place changed, then replaces
// the content; a row without texts so far counts as changed.
void ChatListModel::update(int at, Entry entry) {
  const int lead = leadCount();
  const int to = placeFor(entry, at);
  // A row that reads as before is not drawn again.
  const Entry& held = entries_[static_cast<std::size_t>(at)];
  if (to == at && held.rank == entry.rank && held.sortAt == entry.sortAt && held.row == entry.row) return;
  if (to != at) {
    // Qt wants the row to insert before, counted before the move, so a move down needs one more.
    // With one lead, going from position 2 to 5 moves row 3 to before row 7; from 5 to 2 it moves
    // row 6 to before row 3.
    beginMoveRows({}, lead + at, lead + at, {}, lead + (to > at ? to + 1 : to));
    auto moved = entries_.begin() + at;
    // Shifts the entries between the two places by one. In A B C D, moving position 1 to 3 gives A
    // C D B.
    if (to > at)
      std::rotate(moved, moved + 1, entries_.begin() + to + 1);
    else
      std::rotate(entries_.begin() + to, moved, moved + 1);
    endMoveRows();
  }
  entries_[static_cast<std::size_t>(to)] = std::move(entry);
  emit dataChanged(index(lead + to), index(lead + to));
}

void ChatListModel::remove(int at) {
  beginRemoveRows({}, leadCount() + at, leadCount() + at);
  entries_.erase(entries_.begin() + at);
  endRemoveRows();
}

void ChatListModel::insert(Entry entry) {
  const int at = placeFor(entry, -1);
  beginInsertRows({}, leadCount() + at, leadCount() + at);
  entries_.insert(entries_.begin() + at, std::move(entry));
  endInsertRows();
}

// When only a count differs, the lead rows are redrawn in place. When the kinds differ they are
// all removed and inserted again, and the chat rows below shift without being rebuilt.
void ChatListModel::setLeads(std::vector<Lead> leads) {
  if (leads == leads_) return;
  const bool sameKinds = std::equal(leads.begin(), leads.end(), leads_.begin(), leads_.end(),
                                    [](const Lead& a, const Lead& b) { return a.kind == b.kind; });
  if (sameKinds) {
    leads_ = std::move(leads);
    emit dataChanged(index(0), index(leadCount() - 1));
    return;
  }
  if (!leads_.empty()) {
    beginRemoveRows({}, 0, leadCount() - 1);
    leads_.clear();
    endRemoveRows();
  }
  if (!leads.empty()) {
    beginInsertRows({}, 0, static_cast<int>(leads.size()) - 1);
    leads_ = std::move(leads);
    endInsertRows();
  }
}

// Drops empty ids, since "" stands for no open chat, and the set merges doubles.
void ChatListModel::refreshRowsOf(const QStringList& ids) {
  QSet<QString> present;
  for (const QString& id : ids) {
    if (!id.isEmpty()) present.insert(id);
  }
  refresh(present);
}

// The new id is stored before the refresh because makeRow() reads it. The row that was open and
// the one now open are both made again.
void ChatListModel::setOpenId(const QString& id) {
  if (id == openId_) return;
  const QString was = std::exchange(openId_, id);
  refreshRowsOf({was, id});
}

void ChatListModel::setDraftSource(DraftOf draftOf) {
  draftOf_ = std::move(draftOf);
  reload();
}

// Entering or leaving selection mode adds or removes the tick box in each chat row, so they are
// all redrawn. Within the mode only chats whose tick flipped are: from {a, b} to {b, c} these are
// a and c. No texts are rebuilt, because the delegate reads the chosen ids from the model as it
// paints.
void ChatListModel::setChosen(std::optional<QSet<QString>> chosen) {
  if (chosen == chosen_) return;
  const bool modeKept = chosen.has_value() == chosen_.has_value();
  const QSet<QString> flipped = modeKept ? (*chosen - *chosen_) + (*chosen_ - *chosen) : QSet<QString>();
  chosen_ = std::move(chosen);
  if (!modeKept) {
    if (chatCount() > 0) emit dataChanged(index(leadCount()), index(rowCount() - 1));
    return;
  }
  for (const QString& id : flipped) {
    const int row = rowOf(id);
    if (row >= 0) emit dataChanged(index(row), index(row));
  }
}

void ChatListModel::setClock(Clock clock) {
  clock_ = std::move(clock);
  reload();
}

// A flat list has no children, so any valid parent gives 0.
int ChatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : leadCount() + chatCount();
}

// An empty id tells a lead row from a chat. These roles serve readers of the model other than the
// delegate, which takes the whole row through rowAt().
QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (isLead(index.row())) {
    if (role == Qt::DisplayRole) return leadLabel(leadAt(index.row()));
    if (role == IdRole) return QString();
    return {};
  }
  if (role == Qt::DisplayRole) return rowAt(index.row()).name;
  if (role == IdRole) return entryAt(index.row()).thread->id();
  return {};
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names.insert(IdRole, "chatId");
  return names;
}

// ---- ChatRowDelegate ----

ChatRowDelegate::ChatRowDelegate(std::shared_ptr<ZeloApi> api, QObject* parent)
    : QStyledItemDelegate(parent), api_(std::move(api)) {}

// Every row has the same height, which the view's uniform item sizes rely on.
QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

// Both painting and pictureSettled() use this description, so a picture that arrives is matched
// against what the row asked for.
AvatarInfo ChatRowDelegate::avatarOf(const ChatRow& row) const {
  return {row.id, row.name, row.avatarUrl, api_, kAvatar, row.online, !row.person, !row.person};
}

// Draws nothing for another kind of model or a row past the end.
void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ChatListModel*>(index.model());
  if (!model || index.row() >= model->rowCount()) return;
  const bool hover = option.state & QStyle::State_MouseOver;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (model->isLead(index.row()))
    paintLead(*painter, option.rect, model->leadAt(index.row()), hover);
  else
    paintRow(*painter, option.rect, model->rowAt(index.row()), *model, hover);
  painter->restore();
}

// Saves the painter and sets its own hints, because FindChannelsTile calls it directly, without
// going through paint().
void ChatRowDelegate::paintFindChannels(QPainter& p, const QRectF& box, bool hover) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (hover) paintHover(p, box);
  const qreal x = box.left() + kPad;
  const QRectF tile(x, box.center().y() - kAvatar / 2, kAvatar, kAvatar);
  QPainterPath shape;
  shape.addRoundedRect(tile, 0.29 * kAvatar, 0.29 * kAvatar);
  p.fillPath(shape, Zv::brand().over(tile));
  paintIcon(p, tile, kCompass, 20, Zv::onBrand());
  const qreal left = x + kAvatar + 12;
  // Keeps 20 px free for the chevron: a gap of 4 and its box of 16.
  const qreal right = box.right() - kPad - 20;
  const QFont title = zvFont(15, QFont::DemiBold);
  const QFont sub = zvFont(13.5);
  drawText(p, QRectF(left, box.top() + 13, right - left, 22), title, Zv::text(),
           zv::tr("Find channels", "Tafuta channel"), right - left);
  drawText(p, QRectF(left, box.top() + 38, right - left, 20), sub, Zv::muted(),
           zv::tr("Follow public channels", "Fuata channel za wazi"), right - left);
  paintIcon(p, iconBox(right + 4, box, 16), kChevronRight, 13, Zv::dim());
  p.restore();
}

void ChatRowDelegate::paintLead(QPainter& p, const QRectF& box, const Lead& lead, bool hover) const {
  if (lead.kind == LeadRow::FindChannels) {
    paintFindChannels(p, box, hover);
    return;
  }
  if (hover) paintHover(p, box);
  const qreal x = box.left() + kPad;
  const bool back = lead.kind == LeadRow::BackToChats;
  paintIcon(p, QRectF(x, box.center().y() - kAvatar / 2, kAvatar, kAvatar), back ? icons::arrowLeft : kArchiveBox,
            19, Zv::muted());
  QRectF line(x + kAvatar + 12, box.top(), box.right() - kPad - (x + kAvatar + 12), box.height());
  if (!back) {
    const QString count = QString::number(lead.count);
    p.setPen(Zv::muted());
    const qreal width = drawLaidText(p, line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                                     zvFont(13.5, QFont::DemiBold), count);
    line.setRight(line.right() - width - 8);
  }
  drawText(p, line, zvFont(15, QFont::DemiBold), Zv::text(), leadLabel(lead), line.width());
}

// Works from left to right, with x moving on past the tick box and the avatar, so the text lines
// get whatever width is left. The open row shows its own highlight and no hover.
void ChatRowDelegate::paintRow(QPainter& p, const QRectF& box, const ChatRow& row, const ChatListModel& model,
                               bool hover) const {
  const QRectF card = box.adjusted(6, 2, -6, -2);
  if (!model.openId().isEmpty() && row.id == model.openId()) {
    p.setPen(QPen(kOpenBorder, 1));
    p.setBrush(Zv::active());
    // The half pixel puts the 1 px border on whole pixels, which keeps its straight edges sharp.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  } else if (hover) {
    paintHover(p, box);
  }
  qreal x = box.left() + kPad;
  if (const auto& chosen = model.chosen()) {
    const bool on = chosen->contains(row.id);
    paintIcon(p, iconBox(x, box, 20), on ? kSquareChecked : kSquare, 18, on ? Zv::gold() : Zv::dim());
    // 20 px for the box and 10 for the gap; avatar and text move right by as much in selection
    // mode.
    x += 30;
  }
  const AvatarInfo avatar = avatarOf(row);
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The picture is asked for in device pixels, rounded up so that it need not be stretched: 48 at
  // a ratio of 1.25 gives 60.
  const int side = qMax(1, qCeil(kAvatar * ratio));
  paintAvatar(p, QPointF(x, box.center().y() - kAvatar / 2), avatar,
              AvatarPictures::instance().lookup(avatar, side).picture);
  x += kAvatar + 12;
  const qreal right = box.right() - kPad;
  paintFirstLine(p, QRectF(x, box.top() + 13, right - x, 22), row);
  paintSecondLine(p, QRectF(x, box.top() + 38, right - x, 20), row);
}

// The time is measured first, then room for the marks is set aside, and the name takes the rest. A
// long name is therefore cut before it can push the marks into the time.
void ChatRowDelegate::paintFirstLine(QPainter& p, QRectF line, const ChatRow& row) const {
  if (!row.time.isEmpty()) {
    p.setPen(row.unread ? Zv::gold() : Zv::dim());
    const qreal width = drawLaidText(p, line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                                     zvFont(12, row.unread ? QFont::DemiBold : QFont::Normal), row.time);
    line.setRight(line.right() - width - 8);
  }
  // Matches the steps below: 4 px of gap plus an icon of 16 or 14.
  const qreal marks = (row.official ? 20 : 0) + (row.favorite ? 18 : 0);
  const QFont font = zvFont(15, row.unread ? QFont::Bold : QFont::DemiBold);
  qreal x = line.left() + drawText(p, line, font, Zv::text(), row.name, line.width() - marks);
  if (row.official) {
    paintIcon(p, iconBox(x + 4, line, 16), kVerified, 14, kVerifiedBlue);
    x += 20;
  }
  if (row.favorite) paintIcon(p, iconBox(x + 4, line, 14), kStar, 11, Zv::gold());
}

void ChatRowDelegate::paintSecondLine(QPainter& p, QRectF line, const ChatRow& row) const {
  // The right end goes first, as it decides where the preview has to stop.
  line.setRight(paintEnd(p, line, row));
  // A clock stands for a message still waiting, a double tick for one that was seen and a single
  // tick for the rest. Each prefix moves the left edge, which shrinks the line for the preview.
  if (row.showsTicks()) {
    if (row.waiting)
      paintIcon(p, iconBox(line.left(), line, 16), kClock, 12, Zv::dim());
    else
      paintIcon(p, iconBox(line.left(), line, 16), row.seen ? kCheckDouble : kCheck, 12,
                row.seen ? Zv::readTick() : Zv::dim());
    line.setLeft(line.left() + 19);
    line.setLeft(line.left() + drawText(p, line, zvFont(13.5), Zv::dim(), zv::tr("You", "Wewe") + ": "));
  } else if (row.showsDraft()) {
    const QString label = zv::tr("Draft:", "Rasimu:") + QLatin1Char(' ');
    line.setLeft(line.left() + drawText(p, line, zvFont(13.5, QFont::DemiBold), Zv::bad(), label));
  }
  const QFont font = zvFont(13.5, row.unread ? QFont::Medium : QFont::Normal);
  // Typing wins over unread, so its colour shows even on a chat with new messages.
  const QColor color = row.typing ? Zv::ok() : row.unread ? Zv::text() : Zv::muted();
  drawText(p, line, font, color, row.preview, line.width());
}

// Draws the marks and the badge or dot at the right end; gives where the preview must stop.
qreal ChatRowDelegate::paintEnd(QPainter& p, const QRectF& line, const ChatRow& row) const {
  // Works from right to left. A count takes precedence over the plain dot. A dot takes 12 + 8 px
  // and each mark 16 + 4, so a dot with one mark leaves the preview ending 44 px before the edge,
  // including the last gap of 4.
  qreal right = line.right();
  if (row.unreadCount > 0) {
    const QSize badge = countBadgeSize(row.unreadCount);
    right -= badge.width();
    paintCountBadge(p, QRectF(QPointF(right, line.center().y() - badge.height() / 2.0), badge), row.unreadCount,
                    false, row.muted);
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
  // Goes through the marks backwards, since they are placed from the right; on screen they then
  // read in the order of marksOf().
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    right -= 16;
    paintIcon(p, iconBox(right, line, 16), mark->first, 12, mark->second);
    right -= 4;
  }
  return right - 4;
}

// ---- ChatListView ----

ChatListView::ChatListView(std::shared_ptr<ChatCore> core, QWidget* parent)
    : QListView(parent),
      model_(new ChatListModel(core, this)),
      delegate_(new ChatRowDelegate(core->apiHandle(), this)),
      press_(new QTimer(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  zvThinBar(verticalScrollBar());
  connect(&appTheme(), &TextNotifier::changed, this, [this] { zvThinBar(verticalScrollBar()); });
  setSelectionMode(QAbstractItemView::SingleSelection);
  viewport()->setAutoFillBackground(false);
  press_->setSingleShot(true);
  press_->setInterval(kLongPressMs);
  // Fires when the button was held long enough without moving away. The flag is set before the
  // signal, so a release that comes while the slots run is already known to be no tap.
  connect(press_, &QTimer::timeout, this, [this] {
    if (!pressed_.isValid() || model_->isLead(pressed_.row())) return;
    longPressed_ = true;
    emit chatLongPressed(pressed_.data(ChatListModel::IdRole).toString());
  });
  connect(this, &QListView::clicked, this, &ChatListView::tapped);
  connect(&AvatarPictures::instance(), &AvatarPictures::settled, this, &ChatListView::pictureSettled);
}

void ChatListView::tapped(const QModelIndex& index) {
  if (longPressed_ || !index.isValid()) return;  // the release that ends a long press is no tap
  if (model_->isLead(index.row()))
    emit leadTapped(model_->leadAt(index.row()).kind);
  else
    emit chatTapped(index.data(ChatListModel::IdRole).toString());
}

// Repaints the rows in sight that show the picture that arrived.
void ChatListView::pictureSettled(const QString& source) {
  // indexAt() gives row -1 where there is no row, which becomes 0 here; with empty space at the
  // foot, the last row of the model ends the range. Lead rows are skipped, as they have no avatar.
  const int first = qMax(0, indexAt(QPoint(1, 1)).row());
  const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
  const int last = bottom.isValid() ? bottom.row() : model_->rowCount() - 1;
  for (int row = qMax(first, model_->leadCount()); row <= last; ++row) {
    if (AvatarPictures::sourceKeyOf(delegate_->avatarOf(model_->rowAt(row))) == source)
      viewport()->update(visualRect(model_->index(row)));
  }
}

// Lead rows and the empty space below the rows ask for no menu.
void ChatListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid() || model_->isLead(index.row())) return;
  emit chatMenuRequested(index.data(ChatListModel::IdRole).toString(), event->globalPos());
  event->accept();
}

// A new press clears what the last one left behind. Only the left button starts the long-press
// timer, and only on a row.
void ChatListView::mousePressEvent(QMouseEvent* event) {
  longPressed_ = false;
  press_->stop();
  if (event->button() == Qt::LeftButton) {
    pressed_ = indexAt(event->position().toPoint());
    pressAt_ = event->position().toPoint();
    if (pressed_.isValid()) press_->start();
  }
  QListView::mousePressEvent(event);
}

// Moving further than the drag distance ends the wait for a long press; smaller jitters of the
// pointer are let through.
void ChatListView::mouseMoveEvent(QMouseEvent* event) {
  if (press_->isActive() &&
      (event->position().toPoint() - pressAt_).manhattanLength() > QApplication::startDragDistance())
    press_->stop();
  QListView::mouseMoveEvent(event);
}

// The order matters: the base class emits clicked from inside its release handling, and tapped()
// must still see longPressed_ then. Cleared earlier, a long press would also count as a tap.
void ChatListView::mouseReleaseEvent(QMouseEvent* event) {
  press_->stop();
  QListView::mouseReleaseEvent(event);
  longPressed_ = false;
}

}  // namespace zv
