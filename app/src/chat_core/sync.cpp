// One poll (sync): the request with its cursors and stamps, and taking in the reply.
#include <memory>
#include <utility>

#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "chat_core/bootstrap.h"
#include "chat_core/chat_core.h"
#include "chat_core/reply_fields.h"
#include "net/json_values.h"
#include "base/step_clock.h"
#include "base/work_pool.h"
#include "zv_crypto/worker.h"

namespace zv {

using reply::listAt;
using reply::objectsOf;
using reply::objectsTakenFrom;

namespace {

// Replaces a held list with the one of the reply. Freeing thousands of old records would hold up the
// UI thread for a millisecond or more, so a long old list is freed on a worker.
void replaceSyncList(std::vector<Json>& held, std::vector<Json> fresh) {
  if (held.size() < kFreeAwayFrom) {
    held = std::move(fresh);
    return;
  }
  freeOnWorker(std::exchange(held, std::move(fresh)));
}

// A stamp or cursor of the reply; the held value when the reply has none.
void keepStamp(QString& held, const Json& reply, std::string_view key) {
  if (std::optional<QString> value = valueText(reply, key)) held = std::move(*value);
}

// A poll's records, less those written since the poll was asked: the poll's copy of them is older
// than the one kept.
Json polledCopies(const Json& list, const QHash<QString, quint64>& writtenAt, quint64 askedAt) {
  if (askedAt == std::numeric_limits<quint64>::max() || writtenAt.isEmpty() || !list.is_array()) return list;
  Json newer = Json::array();
  for (const Json& record : list) {
    const std::optional<QString> id = record.is_object() ? valueText(record, "id") : std::nullopt;
    if (!id || writtenAt.value(*id) <= askedAt) newer.push_back(record);
  }
  return newer;
}

// Poll lists at least this long are compared with the held records on a worker.
constexpr std::size_t kCompareAwayFrom = 64;

using HeldRecords = QHash<QString, std::shared_ptr<const Json>>;

// Reads a poll's conversation records against the records held when the poll came back, on a worker:
// comparing a thousand records on the UI thread would hold it up for milliseconds.
std::vector<ChatCore::PolledChat> readPolled(std::shared_ptr<const Json> list, std::shared_ptr<const HeldRecords> held) {
  std::vector<ChatCore::PolledChat> out;
  out.reserve(list->size());
  for (const Json& record : *list) {
    ChatCore::PolledChat& read = out.emplace_back();
    read.id = record.is_object() ? text(record, "id") : std::nullopt;
    if (!read.id) continue;
    read.asks = asksKeyWork(record);
    if (const auto found = held->find(*read.id); found != held->end()) {
      read.comparedWith = *found;
      read.same = **found == record;
    }
  }
  return out;
}

}  // namespace

QSet<QString> ChatCore::_takeSync(Json& reply, const std::vector<PolledChat>* polled) {
  // The long lists are moved out of the reply: a poll on the UI thread copies none of their records.
  if (reply.is_object()) {
    if (const auto statuses = reply.find("statuses"); statuses != reply.end() && statuses->is_array())
      replaceSyncList(statuses_, objectsTakenFrom(*statuses));
    if (const auto calls = reply.find("calls"); calls != reply.end() && calls->is_array())
      replaceSyncList(calls_, objectsTakenFrom(*calls));
  }
  keepStamp(ss_, reply, "ss");
  keepStamp(ks_, reply, "ks");
  keepStamp(since_, reply, "server_time");
  keepStamp(cs_, reply, "cs");
  QSet<QString> touched;
  if (reply.is_object() && reply.contains("conversations")) touched = _chats(std::move(reply["conversations"]), polled);
  touched.unite(_ingest(listAt(reply, "messages")));
  touched.unite(_tellNotices());
  keepMichango(polledCopies(listAt(reply, "michango"), michangoWrittenAt_, pollAskedAt_));
  keepOrders(polledCopies(listAt(reply, "orders"), ordersWrittenAt_, pollAskedAt_));
  if (const Json* groupCalls = member(reply, "group_calls"); groupCalls && groupCalls->is_array())
    groupCalls_ = objectsOf(*groupCalls);
  keepDebts(polledCopies(listAt(reply, "debts"), debtsWrittenAt_, pollAskedAt_));
  return touched;
}

QSet<QString> ChatCore::_takeSyncTail(const Json& reply) {
  if (const Json* call = member(reply, "incoming_call"); call && call->is_object() && onIncomingCall)
    onIncomingCall(*call);
  // New versions of held messages (edits); a change never adds a message.
  QSet<QString> touched;
  for (const Json& record : listAt(reply, "changes")) {
    const std::optional<QString> conversationId = record.is_object() ? valueText(record, "conversation_id") : std::nullopt;
    const auto slot = conversationId ? slots_.find(*conversationId) : slots_.end();
    if (slot == slots_.end()) continue;
    // Without a message the record may have changed a side table.
    std::optional<ChatMessage> message = _decode(*slot->thread, record);
    if (!message || slot->index.replaceHeld(slot->thread->messages, std::move(*message))) touched.insert(*conversationId);
  }
  return touched;
}

QCoro::Task<QSet<QString>> ChatCore::check(bool full) {
  auto self = shared_from_this();
  // A poll takes in new records on top of the histories of the last load.
  if (self->pending_) {
    co_await self->_histories();
    if (self->closed_) co_return QSet<QString>();
  }
  ApiQuery query{{QStringLiteral("after"), self->after_}, {QStringLiteral("since"), self->since_}};
  if (!full) query.emplace_back(QStringLiteral("lite"), QStringLiteral("1"));
  query.emplace_back(QStringLiteral("cs"), self->cs_);
  if (full) {
    query.emplace_back(QStringLiteral("ss"), self->ss_);
    query.emplace_back(QStringLiteral("ks"), self->ks_);
  }
  const quint64 askedAt = self->writes_;
  Json reply = co_await self->api_->get(QStringLiteral("sync"), std::move(query));
  if (self->closed_) co_return QSet<QString>();
  std::vector<PolledChat> polled;
  if (const auto list = reply.find("conversations");
      list != reply.end() && list->is_array() && list->size() >= kCompareAwayFrom) {
    auto held = std::make_shared<HeldRecords>();
    held->reserve(self->slots_.size());
    for (auto slot = self->slots_.cbegin(); slot != self->slots_.cend(); ++slot)
      held->insert(slot.key(), slot->thread->sharedData());
    auto shared = std::make_shared<Json>(std::move(*list));
    WorkerOutcome<std::vector<PolledChat>> outcome = co_await startOnWorker(
        &readPolled, std::shared_ptr<const Json>(shared), std::shared_ptr<const HeldRecords>(std::move(held)));
    *list = std::move(*shared);
    if (self->closed_) co_return QSet<QString>();
    if (outcome.value) polled = std::move(*outcome.value);  // else compared here
  }
  self->pollAskedAt_ = askedAt;
  QSet<QString> touched;
  {
    steps::Timed timed("take poll");
    touched = self->_takeSync(reply, polled.empty() ? nullptr : &polled);
  }
  self->pollAskedAt_ = std::numeric_limits<quint64>::max();
  // An outbox that could not be saved is saved again at every poll.
  if (!self->outboxSaved_) {
    co_await self->_saveOutbox();
    if (self->closed_) co_return touched;
  }
  if (!self->outbox_.empty()) {
    co_await self->flushOutbox();
    if (self->closed_) co_return touched;
  }
  co_await self->keyWork();
  if (self->closed_) co_return touched;
  {
    steps::Timed timed("take poll tail");
    touched.unite(self->_takeSyncTail(reply));
  }
  // A full poll brings every chat's record again: what it freed goes back too.
  if (std::exchange(self->trimAfterPoll_, false) || full) giveBackFreedMemory();
  co_return touched;
}

}  // namespace zv
