#pragma once
// The page of one community: its header, announcements, attached chats, events and Michango, and what
// the user's role offers there. Also the invite link writer and the conversation finder it opens chats with.
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QLabel;
class QVBoxLayout;

namespace zv {

// The invite link of a code: the server's base address, "/chat/dashboard?jumuiya=" and the code.
QString jumuiyaLink(const ChatCore& core, const QString& code);
// The conversation of an id after a light poll, loading everything when it is still unknown; fails with
// "This chat could not be opened." when there is none even then.
QCoro::Task<ThreadPtr> jumuiyaThread(std::shared_ptr<ChatCore> core, QString conversationId);
// The attendance screen of a community.
ZvPage* makeJumuiyaMeetings(std::shared_ptr<ChatCore> core, const Json& community);

class JumuiyaHomeScreen : public ZvPage {
  Q_OBJECT
 public:
  JumuiyaHomeScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  // Opens a chat: joins or follows first when the entry says the user is not in; closes with the chat.
  QCoro::Task<> _open(QString id, std::optional<Json> chat);
  // Posts one action with its body, then reloads.
  QCoro::Task<> _act(QString action, Json body);
  QCoro::Task<> _leave();
  QCoro::Task<> _edit();
  // Pushes a screen of the community; reloads after it (only on true when `onTrue`).
  QCoro::Task<> _push(ZvPage* page, bool onTrue);
  QCoro::Task<> _event(QString id);
  QCoro::Task<> _michango(QString id);

  const std::optional<Json>& record() const { return record_; }
  const QString& error() const { return error_; }
  const QString& opening() const { return opening_; }
  int loads() const { return loads_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  void _copy();
  // The community's id for its actions: as the record gives it, else the id it was opened with.
  Json _communityId() const;
  std::shared_ptr<ChatCore> core_;
  QString id_;
  std::optional<Json> record_;
  QString error_;
  QString opening_;
  int loads_ = 0;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace zv
