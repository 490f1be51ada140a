#pragma once
// A stand-in of the event page until the events screens arrive: its door row opens the ticket scanner.
#include <memory>

#include "chat_core/chat_core.h"
#include "ui/frame.h"

namespace zv {

class EventScreen : public ZvPage {
  Q_OBJECT
 public:
  EventScreen(std::shared_ptr<ChatCore> core, QString eventId, QWidget* parent = nullptr);
  // "Scan tickets at the door": pushes the door scanner and waits until it closes.
  QCoro::Task<> _scanTickets();

 private:
  std::shared_ptr<ChatCore> core_;
  QString eventId_;
};

}  // namespace zv
