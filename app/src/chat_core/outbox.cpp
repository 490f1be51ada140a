// The offline outbox: sends kept while there is no connection, shown as waiting messages and sent
// again by the next poll. Each item keeps the client id it was first sent with, so the server stores
// a message once however often it is sent.
#include <algorithm>
#include <utility>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "account/vault.h"

namespace zv {

namespace {

QString clientIdOf(const Json& item) { return valueText(item, "client_id").value_or(QString()); }

// A stored item that can be sent and told apart from the others.
bool isItem(const Json& item) {
  return item.is_object() && text(item, "conv") && !text(item, "client_id").value_or(QString()).isEmpty();
}

// Answers of a server or proxy that is busy for now: the item was not taken and waits.
bool busyAnswer(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

constexpr qint64 kFirstWaitSeconds = 3;
constexpr qint64 kLongestWaitSeconds = 300;

// 3, 6, 12, ... seconds after the busy flushes in a row, at most 5 minutes.
qint64 backOffSeconds(int busyFlushes) {
  qint64 wait = kFirstWaitSeconds;
  for (int i = 1; i < busyFlushes && wait < kLongestWaitSeconds; ++i) wait *= 2;
  return std::min(wait, kLongestWaitSeconds);
}

}  // namespace

Json* ChatCore::_findItem(const QString& clientId) {
  if (clientId.isEmpty()) return nullptr;
  const auto it = std::find_if(outbox_.begin(), outbox_.end(),
                               [&](const Json& item) { return clientIdOf(item) == clientId; });
  return it == outbox_.end() ? nullptr : &*it;
}

void ChatCore::_dropItem(const QString& clientId) {
  std::erase_if(outbox_, [&](const Json& item) { return clientIdOf(item) == clientId; });
}

// The index of a list changed here is made anew at its next use.
void ChatCore::_listChanged(const ChatThread& thread) {
  const auto slot = slots_.find(thread.id());
  if (slot != slots_.end() && slot->thread.get() == &thread) slot->index.reset();
}

const Json* ChatCore::_outboxItem(const ChatMessage& message) const {
  if (!message.id.isEmpty() || !message.clientId) return nullptr;
  return const_cast<ChatCore*>(this)->_findItem(*message.clientId);
}

bool ChatCore::isWaiting(const ChatMessage& message) const {
  const Json* item = _outboxItem(message);
  return item && !isTrue(*item, "failed");
}

bool ChatCore::isFailed(const ChatMessage& message) const {
  const Json* item = _outboxItem(message);
  return item && isTrue(*item, "failed");
}

QCoro::Task<> ChatCore::_loadOutbox() {
  auto self = shared_from_this();
  if (self->outboxLoaded_ || self->outboxReading_) co_return;
  self->outboxReading_ = true;
  std::optional<QString> stored;
  bool unread = false;
  try {
    stored = co_await Vault::setting(QStringLiteral("outbox_") + self->userId_);
  } catch (const std::exception&) {
    unread = true;
  }
  self->outboxReading_ = false;
  if (unread) {
    // The stored items stay where they are: no save writes over them, and the next save reads again.
    self->outboxUnread_ = true;
    if (self->outboxDirty_) self->outboxSaved_ = false;
    self->outboxDirty_ = false;
    co_return;
  }
  self->outboxLoaded_ = true;
  const bool late = std::exchange(self->outboxUnread_, false);
  const std::optional<Json> list = stored ? parseJson(stored->toUtf8()) : std::nullopt;
  // Items queued while the setting was read come after the stored ones.
  std::vector<Json> merged;
  if (list && list->is_array())
    for (const Json& item : *list)
      if (isItem(item) && !self->_findItem(clientIdOf(item))) merged.push_back(item);
  if (merged.empty() && !self->outboxDirty_) co_return;
  merged.insert(merged.end(), self->outbox_.begin(), self->outbox_.end());
  self->outbox_ = std::move(merged);
  // Read only after the load: its items show now.
  if (late) self->_showOutbox();
  if (self->outboxDirty_) {
    self->outboxDirty_ = false;
    co_await self->_saveOutbox();
  }
}

QCoro::Task<> ChatCore::_saveOutbox() {
  auto self = shared_from_this();
  // A save before the stored items are read would lose them.
  if (self->outboxReading_) {
    self->outboxDirty_ = true;
    co_return;
  }
  if (!self->outboxLoaded_) {
    co_await self->_loadOutbox();
    if (!self->outboxLoaded_) {
      self->outboxSaved_ = false;
      co_return;
    }
  }
  Json list = Json::array();
  for (const Json& item : self->outbox_) list.push_back(item);
  try {
    co_await Vault::saveSetting(QStringLiteral("outbox_") + self->userId_, QString::fromUtf8(dumpJson(list)));
    self->outboxSaved_ = true;
  } catch (const std::exception&) {
    // The items stay in memory; the waiting messages say so, and the next poll saves again.
    self->outboxSaved_ = false;
  }
}

std::optional<ChatMessage> ChatCore::_showWaiting(ChatThread& thread, const Json& item) {
  Json record{{"id", ""},
              {"conversation_id", thread.id()},
              {"sender_id", userId_},
              {"sender_name", text(me_, "name").value_or(QString())},
              {"type", text(item, "type").value_or(QString())},
              {"body", text(item, "body").value_or(QString())},
              {"client_id", clientIdOf(item)},
              {"created_at", text(item, "at").value_or(QString())}};
  std::optional<ChatMessage> message = _decode(thread, record);
  if (!message) return std::nullopt;
  auto held = std::find_if(thread.messages.begin(), thread.messages.end(), [&](const ChatMessage& shown) {
    return shown.id.isEmpty() && shown.clientId == message->clientId;
  });
  if (held != thread.messages.end())
    *held = *message;
  else
    thread.messages.push_back(*message);
  _listChanged(thread);
  return message;
}

// At a load: every item of a known conversation, unless the server's copy is already there (its reply
// was lost); the flush then takes that item out.
void ChatCore::_showOutbox() {
  for (const Json& item : outbox_) {
    const ThreadPtr thread = this->thread(valueText(item, "conv").value_or(QString()));
    if (!thread) continue;
    const QString clientId = clientIdOf(item);
    const bool stored = std::any_of(thread->messages.begin(), thread->messages.end(), [&](const ChatMessage& m) {
      return !m.id.isEmpty() && m.clientId == clientId;
    });
    if (!stored) _showWaiting(*thread, item);
  }
}

QCoro::Task<> ChatCore::flushOutbox() {
  auto self = shared_from_this();
  const bool anyWaiting = std::any_of(self->outbox_.begin(), self->outbox_.end(),
                                      [](const Json& item) { return !isTrue(item, "failed"); });
  if (self->flushing_ || !anyWaiting) co_return;
  if (self->flushAfter_ && self->clock() < *self->flushAfter_) co_return;
  self->flushing_ = true;
  std::exception_ptr failure;
  const std::vector<Json> items = self->outbox_;
  try {
    for (const Json& item : items) {
      if (isTrue(item, "failed")) continue;
      const bool goOn = co_await self->_flushItem(item);
      if (!goOn || self->closed_) break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  self->flushing_ = false;
  co_await self->_saveOutbox();
  if (failure) std::rethrow_exception(failure);
}

// Sends one item; false when the flush must stop (no connection, or the session lapsed).
QCoro::Task<bool> ChatCore::_flushItem(Json item) {
  auto self = shared_from_this();
  const QString clientId = clientIdOf(item);
  item.erase("at");
  item.erase("failed");
  Json reply;
  std::optional<ApiException> failure;
  try {
    reply = co_await self->api_->post(QStringLiteral("send"), std::move(item));
  } catch (const ApiException& refused) {
    failure = refused;
  }
  if (failure) {
    if (failure->status() == 0 || failure->signIn()) co_return false;
    if (busyAnswer(failure->status())) {
      // Not refused: the item keeps waiting, and the flushes wait longer each time.
      ++self->busyFlushes_;
      self->flushAfter_ = self->clock().addSecs(backOffSeconds(self->busyFlushes_));
      co_return false;
    }
    if (Json* held = self->_findItem(clientId)) (*held)["failed"] = true;
    co_return true;
  }
  self->_dropItem(clientId);
  self->busyFlushes_ = 0;
  self->flushAfter_.reset();
  if (self->closed_) co_return false;
  if (const Json* message = member(reply, "message"); message && message->is_object())
    self->_ingest(Json::array({*message}), false);
  co_return true;
}

QCoro::Task<> ChatCore::cancelWaiting(ThreadPtr thread, ChatMessage message) {
  auto self = shared_from_this();
  if (!message.clientId) co_return;
  self->_dropItem(*message.clientId);
  std::erase_if(thread->messages, [&](const ChatMessage& shown) {
    return shown.id.isEmpty() && shown.clientId == message.clientId;
  });
  self->_listChanged(*thread);
  co_await self->_saveOutbox();
}

QCoro::Task<> ChatCore::retryWaiting(ChatMessage message) {
  auto self = shared_from_this();
  Json* item = message.id.isEmpty() && message.clientId ? self->_findItem(*message.clientId) : nullptr;
  if (!item) co_return;
  item->erase("failed");
  // The user asked: no waiting for the back-off.
  self->flushAfter_.reset();
  co_await self->_saveOutbox();
  if (self->closed_) co_return;
  co_await self->flushOutbox();
}

}  // namespace zv
