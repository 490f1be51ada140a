#pragma once
// Message reminders on screen: the "Remind me" window of one message, and the list of open reminders.
#include <QLabel>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QVBoxLayout;

namespace zv {

class ToolListBody;

// Asks when to remind of the message and records it; every outcome is told in the short bar.
QCoro::Task<> askRemind(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr conversation, ChatMessage message);
// Registers "Remind me" and the reminders list under their neighbour names.
void useReminders();

class RemindersScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit RemindersScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  // The records shown, in order; none while loading.
  const std::optional<std::vector<Json>>& records() const { return records_; }
  const QString& error() const { return error_; }
  void rebuild() override;
  QCoro::Task<> _remove(Json record);

 private:
  QCoro::Task<> _load();
  void fillReminders(QVBoxLayout* rows, QWidget* content);
  std::shared_ptr<ChatCore> core_;
  std::optional<std::vector<Json>> records_;
  QString error_;
  ToolListBody* body_ = nullptr;
};

}  // namespace zv
