#pragma once
// The channel directory (public channels to follow) and the followers page of one channel, with the
// small pieces the people screens share.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "community/events.h"  // _i: a server number as a whole number, 0 when absent
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/tap_rows.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zv {

// The text of a failure: a server error's message, else "Something went wrong.".
QString _why(std::exception_ptr failure);
// A server list as maps: absent gives none; an element that is not a map fails with the unreadable answer.
std::vector<Json> _l(const Json& value);
// 1234567 -> "1,234,567".
QString _n(qint64 count);
// "1 follower" / "Mfuasi 1", else "<n> followers" / "Wafuasi <n>".
QString followersText(qint64 count);
QWidget* _empty(ZvIcon icon, const QString& text, QWidget* parent = nullptr);
QWidget* _failed(const QString& text, Action retry, QWidget* parent = nullptr);
// The conversation of an id after a sync check, loading all conversations when it is not known yet
// (kept with the community page).
QCoro::Task<ThreadPtr> jumuiyaThread(std::shared_ptr<ChatCore> core, QString conversationId);

// A compact gold button with black text; busy shows a small black spinner.
class GoldButton : public ZvPressable {
  Q_OBJECT
 public:
  GoldButton(QString label, Action action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class DiscoverChannelsScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit DiscoverChannelsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  const std::optional<std::vector<Json>>& channels() const { return channels_; }
  const QString& error() const { return error_; }
  const std::optional<QString>& following() const { return following_; }
  QCoro::Task<> _load();
  QCoro::Task<> _follow(Json channel);
  void rebuild() override { _redraw(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  QWidget* _channel(const Json& channel);
  bool shown() const { return !isFinished(); }
  std::shared_ptr<ChatCore> core_;
  std::optional<std::vector<Json>> channels_;
  QString error_;
  std::optional<QString> following_;
  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
};

class FollowerList;

class ChannelFollowersScreen : public ZvPage {
  Q_OBJECT
 public:
  ChannelFollowersScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  const std::optional<std::vector<Json>>& followers() const { return followers_; }
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }
  QLineEdit* searchField() const { return search_; }
  FollowerList* list() const { return list_; }
  QLabel* intro() const { return intro_; }
  // The intro: the count of all followers and, for the owner, the hint about admins.
  static QString introText(qint64 count, const QString& channel, bool owner);
  // "Owner", "Admin" or "Follower".
  static QString _role(const QString& role);
  QCoro::Task<> _load();
  QCoro::Task<> _card(Json follower);
  void rebuild() override { _redraw(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  void _filter();
  bool shown() const { return !isFinished(); }
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::optional<std::vector<Json>> followers_;
  QString error_;
  bool busy_ = false;
  int loads_ = 0, drawn_ = -1;  // lists loaded, and the one the rows show
  QLabel* title_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* body_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* intro_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  FollowerList* list_ = nullptr;
  QWidget* none_ = nullptr;
};

// The follower rows as one painted list: only the rows in sight are drawn; the search keeps the rows
// whose lower-cased name holds the needle.
class FollowerList : public TapRows {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 60;
  FollowerList(std::shared_ptr<ChatCore> core, const std::vector<Json>& followers, std::function<void(Json)> onTap,
               QWidget* parent = nullptr);
  void setNeedle(const QString& text);
  int shownCount() const { return int(shown_.size()); }
  // The titles of the rows shown, in order.
  QStringList titles() const;
  bool locked(int index) const;
  // Taps the shown row of a follower id, as a click does.
  void tapFollower(const QString& id);
  void setTaps(bool taps) { taps_ = taps; }

  QSize sizeHint() const override { return {320, shownCount() * kRowHeight}; }

 protected:
  int rowCount() const override { return shownCount(); }
  void tapRow(int index) override;
  void paintRow(QPainter& p, int index, const QRect& box) override;

 private:
  struct Row {
    Json follower;
    QString id, title, lower, role;
    bool locked = false;
  };
  std::shared_ptr<ChatCore> core_;
  std::vector<Row> rows_;
  std::vector<int> shown_;
  std::function<void(Json)> onTap_;
  bool taps_ = true;
};

}  // namespace zv
