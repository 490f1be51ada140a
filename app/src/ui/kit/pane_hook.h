#pragma once
// How the home shell makes the pane of an open conversation. The conversation view registers its own
// maker; until then the shell shows a plain pane with the chat's name.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

// Fired by the shell after every successful poll; the open conversation and the game boards redraw.
class _Changes : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void changed();
  // The open pane sent a message (or queued it while offline): the list shows it without a poll.
  void sent(const QString& conversationId);
};

struct PaneArgs {
  std::shared_ptr<ChatCore> core;
  ThreadPtr thread;
  _Changes* changes = nullptr;
  std::function<void()> back;  // closes the pushed page; the pane shows its back button only while paged
  // The shell's handler of chat actions ("close", "delete", "leave", ...); the task ends when the
  // action, with its confirmations, is done.
  std::function<QCoro::Task<>(ThreadPtr, QString)> chatAction;
  // Opens another conversation by id.
  std::function<void(QString)> openChat;
};

// A made pane, and how the shell hands it the engine's current object of its conversation while the
// same conversation stays open (after a full reload the engine may hold a new object).
struct MadePane {
  QWidget* widget = nullptr;
  std::function<void(ThreadPtr)> setThread;
  // The pane moves between the side of the list (false) and a page of its own (true, with a back button).
  std::function<void(bool)> setPaged;
};

using PaneFactory = std::function<MadePane(PaneArgs)>;

// The registered maker; an empty one puts the shell's plain pane back.
void setPaneFactory(PaneFactory factory);
const PaneFactory& paneFactory();

}  // namespace zv
