/*
 * Turns the engine's call records into painted rows, and a tap on a row into a new call.
 * `callRowOf` flattens a record and its chat into a `CallRow`; the model keeps records and rows in
 * two vectors where the same index means the same call. A refresh compares the engine's records
 * with the kept ones and makes again only what differs, while a new day, language or length
 * rebuilds everything. The delegate paints straight from the model's rows, not through its roles,
 * and the view repaints rows when their avatar picture settles.
 */
#include "ui/home/calls_tab.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "calls/call_manager.h"
#include "base/dates.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kCallArrowUp{0xf062};
constexpr ZvIcon kCallArrowDown{0xf063};
constexpr qreal kCallPad = 14;
constexpr qreal kCallAvatar = 48;

}  // namespace

// A record without a conversation id, or with a chat the engine does not have, gives a row with
// `known` false and no name or picture. Such a row is still listed, but it gets no hover and
// ignores taps.
CallRow callRowOf(const ChatCore& core, const Json& record, const QDateTime& now) {
  CallRow row;
  row.conversationId = valueText(record, "conversation_id").value_or(QString());
  if (ThreadPtr thread = row.conversationId.isEmpty() ? nullptr : core.thread(row.conversationId)) {
    row.known = true;
    row.name = thread->name();
    row.avatarUrl = thread->avatarUrl().value_or(QString());
  }
  const QString direction = text(record, "direction").value_or(QString());
  // An incoming call has no flag of its own: it is a row that is neither missed nor outgoing.
  row.missed = direction == u"missed";
  row.outgoing = direction == u"outgoing";
  row.video = text(record, "kind").value_or(QString()) == u"video";
  if (const std::optional<QString> started = text(record, "started_at")) {
    if (const std::optional<QDateTime> at = parseIso(*started)) {
      const QDateTime local = at->toLocalTime();
      // Compares calendar days in local time, not elapsed hours. A call at 23:50 seen at 00:10 is
      // twenty minutes old but already gets the day in front of the clock.
      row.time = local.date() == now.toLocalTime().date() ? clock(local)
                                                           : listTime(local, now) + QStringLiteral(", ") + clock(local);
    }
  }
  return row;
}

// ---- CallsModel ----

CallsModel::CallsModel(std::shared_ptr<ChatCore> core, QObject* parent) : QAbstractListModel(parent), core_(std::move(core)) {}

// The row times were worked out from the old clock, so all rows are made again.
void CallsModel::setClock(Clock clock) {
  clock_ = std::move(clock);
  reload();
}

void CallsModel::reload() {
  beginResetModel();
  // The time is read once, so `day_` and all the rows agree even when midnight passes during the
  // loop. `day_` and `lang_` are what `refresh` later checks to see whether the row texts still
  // hold.
  const QDateTime at = now();
  day_ = at.date();
  lang_ = appLanguage().value();
  records_ = core_->calls();
  rows_.clear();
  rows_.reserve(records_.size());
  for (const Json& record : records_) rows_.push_back(callRowOf(*core_, record, at));
  made_ += static_cast<int>(rows_.size());
  endResetModel();
}

// Updates rows in place where it can, so the view is not reset. Rows are compared by position: if
// the history moves by one but keeps its length, each shifted record differs from the kept one and
// its row is made again.
void CallsModel::refresh(const QSet<QString>& chats) {
  const QDateTime at = now();
  const std::vector<Json>& fresh = core_->calls();
  if (at.date() != day_ || lang_ != appLanguage().value() || fresh.size() != records_.size()) {
    // Another day reads every time differently; another length moves rows: both make the rows anew.
    reload();
    return;
  }
  int first = -1, last = -1;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    // A changed chat can alter the name or picture while the call record stays equal, so the
    // record comparison alone would miss it.
    const bool chatChanged = !chats.isEmpty() && chats.contains(rows_[i].conversationId);
    if (!chatChanged && fresh[i] == records_[i]) continue;
    records_[i] = fresh[i];
    CallRow row = callRowOf(*core_, records_[i], at);
    ++made_;
    // The new record is kept and the row counted as made, but a row that looks the same needs no
    // repaint.
    if (row == rows_[i]) continue;
    rows_[i] = std::move(row);
    const int at_ = static_cast<int>(i);
    if (first < 0) first = at_;
    last = at_;
  }
  // One signal covers the span from the first to the last changed row: changes in rows 2 and 7
  // announce 2 to 7. With no change `first` is still -1 and nothing is sent.
  if (first >= 0) emit dataChanged(index(first), index(last));
}

int CallsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CallsModel::data(const QModelIndex& index, int role) const {
  // `rowAt` does not check its range, so an index past the end has to be stopped here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const CallRow& row = rowAt(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.name;
  if (role == Qt::UserRole + 1) return row.conversationId;
  return {};
}

// ---- CallRowDelegate ----

CallRowDelegate::CallRowDelegate(std::shared_ptr<ZeloApi> api, QObject* parent)
    : QStyledItemDelegate(parent), api_(std::move(api)) {}

// `paint` and the view's `pictureSettled` both use this, so the picture looked up and the key
// compared come from the same description.
AvatarInfo CallRowDelegate::avatarOf(const CallRow& row) const {
  // Always a plain circle, groups too, and no online dot.
  return {row.conversationId, row.name, row.avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(row.avatarUrl),
          api_, kCallAvatar, false, false, false};
}

QSize CallRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

void CallRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const CallsModel*>(index.model());
  if (!model) return;
  const CallRow& row = model->rowAt(index.row());
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = option.rect;
  // Only a row that can be called lights up under the mouse.
  if (row.known && (option.state & QStyle::State_MouseOver)) {
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::hover());
    p.drawRoundedRect(box.adjusted(6, 2, -6, -2), 14, 14);
  }
  qreal x = box.left() + kCallPad;
  const AvatarInfo avatar = avatarOf(row);
  // The picture is asked for in device pixels, rounded up so that it is not stretched: 48 at a
  // ratio of 1.25 gives 60, at 1.1 it gives 53.
  const int side = qMax(1, qCeil(kCallAvatar * p.device()->devicePixelRatioF()));
  paintAvatar(p, QPointF(x, box.center().y() - kCallAvatar / 2), avatar,
              AvatarPictures::instance().lookup(avatar, side).picture);
  x += kCallAvatar + 12;
  const qreal right = box.right() - kCallPad;
  // The kind icon at the right.
  paintIcon(p, QRectF(right - 22, box.center().y() - 11, 22, 22), row.video ? icons::video : icons::phone, 16,
            Zv::muted());
  // The text ends 8 pixels before the 22 pixel icon. In a row 360 wide starting at 0, `x` is 74
  // and `right` is 346, which leaves 242.
  const qreal width = right - 30 - x;
  const QFont nameFont = zvFont(15, QFont::DemiBold);
  p.setFont(nameFont);
  p.setPen(row.missed ? Zv::bad() : Zv::text());
  p.drawText(QRectF(x, box.top() + 13, width, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetricsF(nameFont).elidedText(row.name, Qt::ElideRight, qMax<qreal>(0, width)));
  const QRectF second(x, box.top() + 38, width, 20);
  // A missed call has the same down arrow as an answered incoming one; only the colour tells them
  // apart.
  paintIcon(p, QRectF(second.left(), second.center().y() - 8, 16, 16), row.outgoing ? kCallArrowUp : kCallArrowDown,
            12, row.missed ? Zv::bad() : Zv::ok());
  if (!row.time.isEmpty()) {
    p.setFont(zvFont(13));
    p.setPen(Zv::muted());
    p.drawText(second.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
  }
  p.restore();
}

// ---- CallsView ----

CallsView::CallsView(std::shared_ptr<ChatCore> core, QWidget* parent)
    : QListView(parent), core_(std::move(core)), model_(new CallsModel(core_, this)),
      delegate_(new CallRowDelegate(core_->apiHandle(), this)) {
  setObjectName("zvCallsList");
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  // Holds because the delegate gives each row the same height; rows of different heights would
  // need this removed.
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The default can be replaced from outside, and an empty function turns taps off, since `tapRow`
  // checks it.
  onCall = [](ThreadPtr thread, QString kind) { zv::calls().call(std::move(thread), kind); };
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
  connect(&AvatarPictures::instance(), &AvatarPictures::settled, this, &CallsView::pictureSettled);
}

void CallsView::tapRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const CallRow& call = model_->rowAt(row);
  if (!call.known) return;  // a deleted chat's row stays inert
  // The row may be older than the engine's state, so the chat is looked up again at the moment of
  // the tap.
  ThreadPtr thread = core_->thread(call.conversationId);
  if (!thread || !onCall) return;
  onCall(thread, call.video ? QStringLiteral("video") : QStringLiteral("voice"));
}

void CallsView::pictureSettled(const QString& source) {
  // The loop does not stop at the first match, because several calls with the same chat share one
  // picture.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (AvatarPictures::sourceKeyOf(delegate_->avatarOf(model_->rowAt(row))) == source) {
      viewport()->update(visualRect(model_->index(row)));
    }
  }
}

}  // namespace zv
