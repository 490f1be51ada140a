// The full load (bootstrap) and finding a conversation that is not loaded yet.
#include "api.h"
#include "async.h"
#include "chat_core/chat_core.h"
#include "chat_core/reply_fields.h"
#include "json_values.h"

namespace zv {

using reply::listAt;
using reply::objectsOf;

void ChatCore::_takeBootstrap(Json reply) {
  // The conversations start over, but each id keeps its object for the views that hold it.
  std::vector<ThreadPtr> previous = std::move(order_);
  order_.clear();
  slots_.clear();
  for (const ThreadPtr& thread : previous) {
    thread->clearHistory();
    retired_.insert(thread->id(), thread);
  }
  keys_.clear();

  const Json* me = member(reply, "me");
  me_ = me && me->is_object() ? *me : Json::object();
  features_ = {isTrue(reply, "speech"), isTrue(reply, "gifs"), isTrue(reply, "football"), isTrue(reply, "assistant")};
  const Json* announcement = member(reply, "announcement");
  announcement_ = announcement && announcement->is_object() ? std::optional<Json>(*announcement) : std::nullopt;
  calls_ = objectsOf(listAt(reply, "calls"));
  statuses_ = objectsOf(listAt(reply, "statuses"));
  michango_.clear();
  keepMichango(listAt(reply, "michango"));
  orders_.clear();
  keepOrders(listAt(reply, "orders"));
  debts_.clear();
  keepDebts(listAt(reply, "debts"));

  if (Json* conversations = reply.is_object() ? &reply["conversations"] : nullptr)
    _chats(std::move(*conversations));
  _ingest(listAt(reply, "messages"));
  _tellNotices();
  since_ = text(reply, "server_time").value_or(QString());
  previous.clear();
  retired_.removeIf([](const auto& entry) { return entry.value().expired(); });
}

QCoro::Task<> ChatCore::load() {
  auto self = shared_from_this();
  Json reply = co_await self->api_->get(QStringLiteral("bootstrap"));
  if (self->closed_) co_return;
  // Records are read against what this device remembers.
  co_await self->_loadDeviceMemory();
  if (self->closed_) co_return;
  self->_takeBootstrap(std::move(reply));
  co_await self->_loadOutbox();
  if (self->closed_) co_return;
  self->_showOutbox();
  co_await self->keyWork();
  if (self->closed_) co_return;
  if (self->afterLoad) self->afterLoad();
  launch(self->flushOutbox());
}

QCoro::Task<ThreadPtr> ChatCore::reopen(QString id) {
  auto self = shared_from_this();
  if (ThreadPtr held = self->thread(id)) co_return held;
  try {
    Json request = Json::object();
    request["conv"] = id;
    co_await self->api_->post(QStringLiteral("show_chat"), std::move(request));
  } catch (const ApiException&) {
    co_return ThreadPtr();
  }
  if (self->closed_) co_return ThreadPtr();
  co_await self->check(true);
  if (self->closed_) co_return ThreadPtr();
  if (!self->thread(id)) co_await self->load();
  co_return self->closed_ ? ThreadPtr() : self->thread(id);
}

}  // namespace zv
