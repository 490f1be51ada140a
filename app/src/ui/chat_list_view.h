#pragma once
// The painted chat list: a model of one tab's conversation rows, the delegate that paints a row, and
// the list view. A poll that changes nothing touches nothing; a changed chat updates, moves, enters or
// leaves its own row, so scroll position, selection and hover stay.
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "chat_list.h"

namespace zv {

class CountBadge;
class ZvAvatar;
class ZeloApi;

// What the list shows: a tab, its filter key and the search text, or its archived chats.
struct ChatListScope {
  QString tab = QStringLiteral("chats");
  QString filterKey = QStringLiteral("all");
  QString search;
  bool archived = false;  // the archived view: newest first, no rank, filter or search
};

class ChatListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1 };
  using DraftOf = std::function<QString(const QString& id)>;
  using Clock = std::function<QDateTime()>;

  explicit ChatListModel(std::shared_ptr<ChatCore> core, QObject* parent = nullptr);

  // Shows another scope; every row is made anew.
  void setScope(ChatListScope scope);
  const ChatListScope& scope() const { return scope_; }
  // Makes every row anew (after a full load, or when the day changes).
  void reload();
  // Takes in the chats a poll changed: each row updates in place, moves, enters or leaves.
  void refresh(const QSet<QString>& changedIds);

  // The chat open beside the list ("" for none): its row is highlighted and shows no draft.
  void setOpenId(const QString& id);
  const QString& openId() const { return openId_; }
  // The unsent text of a chat; call refresh with the id when it changes.
  void setDraftSource(DraftOf draftOf);
  // The chosen chats while bulk selection is on; none when it is off.
  void setChosen(std::optional<QSet<QString>> chosen);
  const std::optional<QSet<QString>>& chosen() const { return chosen_; }
  void setClock(Clock clock);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  const ChatRow& rowAt(int row) const { return entries_[static_cast<std::size_t>(row)].row; }
  int rowOf(const QString& id) const;

 private:
  struct Entry {
    int rank = 0;
    QString sortAt;
    ChatRow row;
  };
  bool belongs(const ThreadPtr& thread) const;
  Entry entryOf(const ChatThread& thread) const;
  // Where an entry goes among the others (skipping the row at `skip`), as close to `skip` as its
  // keys allow.
  int placeFor(const Entry& entry, int skip) const;
  void update(int row, Entry entry);
  void remove(int row);
  void insert(Entry entry);
  void refreshRowsOf(const QStringList& ids);

  std::shared_ptr<ChatCore> core_;
  ChatListScope scope_;
  QString needle_;
  QString openId_;
  DraftOf draftOf_;
  Clock clock_;
  std::optional<QSet<QString>> chosen_;
  std::vector<Entry> entries_;
};

// Paints one chat row: avatar, name and marks, time, preview, badge.
class ChatRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 72;
  ChatRowDelegate(std::shared_ptr<ZeloApi> api, QAbstractItemView* view);
  ~ChatRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void paintRow(QPainter& p, const QRectF& box, const ChatRow& row, const ChatListModel& model, bool hover) const;
  void paintFirstLine(QPainter& p, QRectF line, const ChatRow& row) const;
  void paintSecondLine(QPainter& p, QRectF line, const ChatRow& row) const;
  qreal paintEnd(QPainter& p, const QRectF& line, const ChatRow& row) const;
  ZvAvatar& avatarFor(const ChatRow& row) const;

  std::shared_ptr<ZeloApi> api_;
  QAbstractItemView* view_;
  std::unique_ptr<QWidget> holder_;  // parent of the offscreen avatars and badges
  mutable QHash<QString, ZvAvatar*> avatars_;
  CountBadge* badge_;
  CountBadge* mutedBadge_;
};

// The chat list of one tab. A click taps a chat; a right click asks for its menu at the pointer.
class ChatListView : public QListView {
  Q_OBJECT
 public:
  explicit ChatListView(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ChatListModel& chats() const { return *model_; }

 signals:
  void chatTapped(const QString& id);
  void chatMenuRequested(const QString& id, const QPoint& globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ChatListModel* model_;
};

}  // namespace zv
