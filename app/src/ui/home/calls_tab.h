#pragma once
// The calls tab: the call history as the server delivers it, one painted row per record. A tap on a
// row whose chat is known calls that chat again with the same kind.
#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#include "chat_core/chat_core.h"

namespace zv {

struct AvatarInfo;

// What one row shows.
struct CallRow {
  QString conversationId;
  bool known = false;  // the chat is among the engine's conversations
  QString name;
  QString avatarUrl;
  bool missed = false;
  bool outgoing = false;
  bool video = false;
  QString time;  // empty when `started_at` could not be read
  bool operator==(const CallRow&) const = default;
};

// The row of a call record; `now` decides between the clock alone and the day with the clock.
CallRow callRowOf(const ChatCore& core, const Json& record, const QDateTime& now);

class CallsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;
  explicit CallsModel(std::shared_ptr<ChatCore> core, QObject* parent = nullptr);

  // Takes in the engine's history: rows whose record or chat changed are made again; the rest stay.
  // `chats` are conversations that changed since (their names and pictures are read again).
  void refresh(const QSet<QString>& chats = {});
  // Makes every row anew (another day, another language).
  void reload();
  void setClock(Clock clock);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const CallRow& rowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const Json& recordAt(int row) const { return records_[static_cast<std::size_t>(row)]; }
  // Rows made since the model was made (tests and benchmarks).
  int rowsMade() const { return made_; }

 private:
  QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
  std::shared_ptr<ChatCore> core_;
  Clock clock_;
  std::vector<Json> records_;
  std::vector<CallRow> rows_;
  QDate day_;
  QString lang_;
  int made_ = 0;
};

class CallRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 72;
  explicit CallRowDelegate(std::shared_ptr<ZeloApi> api, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  AvatarInfo avatarOf(const CallRow& row) const;

 private:
  std::shared_ptr<ZeloApi> api_;
};

class CallsView : public QListView {
  Q_OBJECT
 public:
  explicit CallsView(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  CallsModel& calls() const { return *model_; }
  // What a tap on a row does; by default CallManager.call on the one switchboard.
  std::function<void(ThreadPtr, QString)> onCall;
  // The tap on a row: calls a known chat again, ignores an unknown one.
  void tapRow(int row);

 private:
  void pictureSettled(const QString& source);
  std::shared_ptr<ChatCore> core_;
  CallsModel* model_;
  CallRowDelegate* delegate_;
};

}  // namespace zv
