#pragma once
// Ready-made replies of team accounts: a list of texts kept in the profile (`team_replies`) and on
// the server, picked from a sheet in direct chats; "{name}" becomes the other person's first name.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace zv {

class ZvWindowButton;

// The signed-in account is a team account: `me.official` is exactly true.
bool isTeamAccount(const ChatCore& core);
// The reply with every "{name}" replaced by the first word of the chat's trimmed name.
QString fillReply(const QString& reply, const QString& chatName);
// The replies in `me.team_replies`; entries that are not texts in their text form.
QStringList teamReplies(const ChatCore& core);

class _QuickReplies : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxReply = 500;
  _QuickReplies(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  QStringList _replies() const { return teamReplies(*core_); }
  // Closes the sheet with the filled-in reply.
  void _use(const QString& reply);
  // Stores a new list on the server and in the profile.
  QCoro::Task<> _save(QStringList list);
  QCoro::Task<> _add();
  QCoro::Task<> _remove(int at);
  void redraw();

  QPlainTextEdit* field() const { return field_; }
  QLabel* errorLabel() const { return error_; }
  const QString& error() const { return errorText_; }
  bool busy() const { return busy_; }
  // What the sheet gave when it was not shown in a window (tests).
  std::optional<QString> chosen;

 private:
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  bool busy_ = false;
  QString errorText_;
  QLabel* explain_;
  QVBoxLayout* list_;
  QLabel* empty_;
  QPlainTextEdit* field_;
  QLabel* fieldLabel_;
  QLabel* error_;
  ZvWindowButton* add_;
};

// Shows the sheet; gives the chosen reply with "{name}" filled in, or none when it was closed.
QCoro::Task<std::optional<QString>> openQuickReplies(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);

}  // namespace zv
