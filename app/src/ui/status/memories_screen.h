#pragma once
// "On this day": messages and photos of the user's chats from this day a month ago and in earlier
// years. The server picks the records; they are opened here with the chat keys on this device.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QVBoxLayout;

namespace zv {

// Registers the screen under its neighbour name, so the main menu opens it.
void useMemories();

struct _Memory {
  ThreadPtr thread;
  ChatMessage message;
};

struct MemoryGroup {
  QString heading;
  QString date;
  std::vector<_Memory> memories;
};

// The groups of a `memories` reply that keep at least one memory: records of unknown chats, those
// that do not decode, locked, deleted and system messages and blank texts are left out.
std::vector<MemoryGroup> memoryGroups(ChatCore& core, const Json& reply);
// The heading of a group: "A month ago", "A year ago" or n years ago, in the app language.
QString memoryHeading(const Json& group);
// A date heading: an ISO date (with or without a time) as day, month name and year; anything else as it is.
QString _date(const QString& text);

class MemoriesScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit MemoriesScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  // None while loading.
  const std::optional<std::vector<MemoryGroup>>& groups() const { return _groups; }
  const QString& error() const { return _error; }
  // The card of one memory; a tap closes the screen with its conversation's id.
  QWidget* _memory(const _Memory& memory);

 private:
  QCoro::Task<> _load();
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  std::optional<std::vector<MemoryGroup>> _groups;
  QString _error;
  QVBoxLayout* list_ = nullptr;
};

}  // namespace zv
