#pragma once
// The user's events, with the way to make a new event card.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/community/event_parts.h"
#include "ui/kit/frame.h"

namespace zv {

// The user's events, with the way to make a new event card.
class EventsScreen : public EventsPage {
  Q_OBJECT
 public:
  explicit EventsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool loaded() const { return events_.has_value(); }
  int loads() const { return loads_; }
  void rebuild() override { redraw(); }
  void redraw();
  QCoro::Task<> _load();
  QCoro::Task<> _openEvent(QString id);
  QCoro::Task<> _make();

 protected:
  void reload() override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::optional<std::vector<Json>> events_;
  QString error_;
  int loads_ = 0;
};

}  // namespace zv
