#pragma once
// The painted chat list: a model of one tab's conversation rows (after a few lead rows: find channels,
// the archived row), the delegate that paints a row, and the list view. A poll that changes nothing
// touches nothing; a changed chat updates, moves, enters or leaves its own row, so scroll position,
// selection and hover stay.
#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "chat/chat_list.h"

class QTimer;

namespace zv {

struct AvatarInfo;
class ZeloApi;

// What the list shows: a tab, its filter key and the search text, or its archived chats.
struct ChatListScope {
  QString tab = QStringLiteral("chats");
  QString filterKey = QStringLiteral("all");
  QString search;
  bool archived = false;  // the archived view: newest first, no rank, filter or search
  std::optional<QSet<QString>> only;  // a folder's chats, when a folder is chosen

  bool operator==(const ChatListScope&) const = default;
};

// The rows that stand above the chats.
enum class LeadRow { FindChannels, Archived, BackToChats };
struct Lead {
  LeadRow kind;
  int count = 0;  // archived chats, on the archived row
  bool operator==(const Lead&) const = default;
};

class ChatListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1 };
  using DraftOf = std::function<QString(const QString& id)>;
  using Clock = std::function<QDateTime()>;

  explicit ChatListModel(std::shared_ptr<ChatCore> core, QObject* parent = nullptr);

  // Shows another scope. Within the same tab and view, rows that stay are kept as they are and the
  // others leave or enter; another tab or view makes every row anew.
  void setScope(ChatListScope scope);
  const ChatListScope& scope() const { return scope_; }
  // Makes every row anew (after a full load, when the day or the language changes).
  void reload();
  // Takes in the chats a poll changed: each row updates in place, moves, enters or leaves. Beyond
  // kRowByRow changes the rows are laid out again in one step.
  static constexpr int kRowByRow = 16;
  void refresh(const QSet<QString>& changedIds);

  // The rows above the chats, in order.
  void setLeads(std::vector<Lead> leads);
  const std::vector<Lead>& leads() const { return leads_; }
  int leadCount() const { return static_cast<int>(leads_.size()); }
  bool isLead(int row) const { return row >= 0 && row < leadCount(); }
  int chatCount() const { return static_cast<int>(entries_.size()); }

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
  // The chat of a row below the leads.
  const ChatRow& rowAt(int row) const;
  const Lead& leadAt(int row) const { return leads_[static_cast<std::size_t>(row)]; }
  // The row of a chat; -1 when it is not listed.
  int rowOf(const QString& id) const;

 private:
  // A listed chat: its place, and its row once drawn. Many rows made at once (a load, a long time
  // offline) are made when first read, so only the rows in sight cost anything.
  struct Entry {
    int rank = 0;
    QString sortAt;
    ThreadPtr thread;
    mutable std::optional<ChatRow> row;
  };
  const Entry& entryAt(int row) const { return entries_[static_cast<std::size_t>(row - leadCount())]; }
  bool belongs(const ThreadPtr& thread) const;
  std::vector<ThreadPtr> wanted() const;
  Entry entryOf(const ThreadPtr& thread) const;  // with its row
  Entry placeOf(const ThreadPtr& thread) const;  // its row made when first read
  ChatRow makeRow(const ChatThread& thread, const QDateTime& now) const;
  // Where an entry goes among the others (skipping the entry at `skip`), as close to `skip` as its
  // keys allow. Entry positions, leads not counted.
  int placeFor(const Entry& entry, int skip) const;
  // Keeps the rows of `threads` (the new list, in order): rows that leave go, new ones enter.
  bool narrowTo(const std::vector<ThreadPtr>& threads);
  void rearrange(const QSet<QString>& changedIds);
  void update(int at, Entry entry);
  void remove(int at);
  void insert(Entry entry);
  void refreshRowsOf(const QStringList& ids);

  std::shared_ptr<ChatCore> core_;
  ChatListScope scope_;
  QString needle_;
  QString openId_;
  DraftOf draftOf_;
  Clock clock_;
  std::optional<QSet<QString>> chosen_;
  std::vector<Lead> leads_;
  std::vector<Entry> entries_;
};

// Paints one row: a chat (avatar, name and marks, time, preview, badge) or a lead row. Avatars come
// from the shared picture store; painting touches no widget.
class ChatRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 72;
  ChatRowDelegate(std::shared_ptr<ZeloApi> api, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The avatar of a chat row as the picture store knows it.
  AvatarInfo avatarOf(const ChatRow& row) const;
  // The find-channels row; the empty list draws it too.
  static void paintFindChannels(QPainter& p, const QRectF& box, bool hover);

 private:
  void paintRow(QPainter& p, const QRectF& box, const ChatRow& row, const ChatListModel& model, bool hover) const;
  void paintLead(QPainter& p, const QRectF& box, const Lead& lead, bool hover) const;
  void paintFirstLine(QPainter& p, QRectF line, const ChatRow& row) const;
  void paintSecondLine(QPainter& p, QRectF line, const ChatRow& row) const;
  qreal paintEnd(QPainter& p, const QRectF& line, const ChatRow& row) const;

  std::shared_ptr<ZeloApi> api_;
};

// The chat list of one tab. A click taps a chat or a lead row; a right click asks for a chat's menu at
// the pointer; a long press asks for it without a position.
class ChatListView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 500;
  explicit ChatListView(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ChatListModel& chats() const { return *model_; }

 signals:
  void chatTapped(const QString& id);
  void chatMenuRequested(const QString& id, const QPoint& globalPos);
  void chatLongPressed(const QString& id);
  void leadTapped(zv::LeadRow kind);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void tapped(const QModelIndex& index);
  void pictureSettled(const QString& source);

  ChatListModel* model_;
  ChatRowDelegate* delegate_;
  QTimer* press_;
  QPersistentModelIndex pressed_;
  QPoint pressAt_;
  bool longPressed_ = false;
};

}  // namespace zv
