// Sending a payload as a new message: client ids, sealing, the `send` action, and text messages.
#include <chrono>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/text_cut.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// Turns a payload into a `send` request and hands back the message the server stored for it.
// `_sendPayload` takes the conversation's current key version, and `_sendAt` builds the request,
// gives it a client id, posts it and looks the stored copy up through `_sentCopy`. When a post
// fails with status 0, the kinds that can wait go to the outbox through `_queue`. `unsettled_`
// ties a send's fingerprint to its client id until the send is settled, so a retry of the same
// words carries the same id.
constexpr qsizetype kQuoteSnippetMax = 140;
constexpr qsizetype kUnsettledMax = 64;     // failed sends remembered for a retry
constexpr qint64 kUnsettledSeconds = 3600;  // and for how long

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The kinds that wait in the outbox when there is no connection.
bool keptOffline(const Json& payload) {
  const QString kind = text(payload, "t").value_or(QString());
  return kind == u"text" || kind == u"sticker" || kind == u"contact" || kind == u"location" || kind == u"poll";
}

}  // namespace

QString ChatCore::_clientId() {
  // The counter goes up first, so two ids made within the same microsecond still differ.
  ++sendCounter_;
  return QStringLiteral("app") + QString::number(nowMicros()) + QString::number(sendCounter_);
}

// Gives a retry the client id of the failed attempt. Reuse does not renew the entry's time, so the
// hour runs from the first attempt: after 3600 seconds the id is still reused, after 3601 it is
// dropped and a new one is made.
QString ChatCore::_clientIdFor(const QString& fingerprint) {
  const QDateTime now = clock();
  unsettled_.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kUnsettledSeconds; });
  if (const auto held = unsettled_.constFind(fingerprint); held != unsettled_.cend()) return held->clientId;
  // At 64 entries the oldest makes room, so the insert below never takes the table past the limit.
  if (unsettled_.size() >= kUnsettledMax) {
    auto oldest = unsettled_.begin();
    for (auto it = unsettled_.begin(); it != unsettled_.end(); ++it)
      if (it->at < oldest->at) oldest = it;
    unsettled_.erase(oldest);
  }
  const QString clientId = _clientId();
  // Noted before the post, so the entry is already there when the post throws.
  unsettled_.insert(fingerprint, Unsettled{clientId, std::nullopt, 0, now});
  return clientId;
}

void ChatCore::_settled(const QString& fingerprint) { unsettled_.remove(fingerprint); }

// The server's copy of a send that failed for me: a later send of the same words is a new message.
void ChatCore::_storedByServer(const Json& record) {
  if (unsettled_.isEmpty() || valueText(record, "sender_id") != userId_) return;
  if (const std::optional<QString> clientId = valueText(record, "client_id")) _storedByServer(*clientId);
}

void ChatCore::_storedByServer(const QString& clientId) {
  // The table is keyed by fingerprint, so finding a client id means going through its values.
  unsettled_.removeIf([&](const auto& entry) { return entry.value().clientId == clientId; });
}

Json ChatCore::_sendRequest(const ChatThread& thread, const Json& payload, const QStringList& mentions,
                            const QString& clientId, int version) {
  Json request = Json::object();
  request["conv"] = thread.id();
  if (thread.sealedHere()) {
    request["type"] = "encrypted";
    // The conversation, the sender and the key version all go into the sealing, so `openFor` has
    // to be given the same conversation and sender. The plain branch leaves `version` unused.
    request["body"] = ZvCrypto::encryptMessage(_key(thread, version), thread.id(), userId_, payload, version);
  } else {
    request["type"] = "text";
    request["body"] = QString::fromUtf8(dumpJson(payload));
  }
  request["client_id"] = clientId;
  if (!mentions.isEmpty()) {
    Json ids = Json::array();
    for (const QString& id : mentions) ids.push_back(id);
    request["mentions"] = std::move(ids);
  }
  return request;
}

std::optional<ChatMessage> ChatCore::_sentCopy(const ChatThread& thread, const Json& reply, const QString& clientId) {
  const Json* message = member(reply, "message");
  if (!message || !message->is_object()) return std::nullopt;
  _ingest(Json::array({*message}), false);
  // Searched from the end, where a message just sent is normally found soonest. An entry without
  // an id is passed over even if its client id matches.
  for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it)
    if (!it->id.isEmpty() && it->clientId == clientId) return *it;
  return std::nullopt;
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::_sendPayload(ThreadPtr thread, Json payload, QStringList mentions) {
  // Read before the call below, because `thread` is moved from there and the order in which
  // arguments are evaluated is not fixed.
  const int version = thread->keyVersion();
  return _sendAt(std::move(thread), std::move(payload), std::move(mentions), version);
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::_sendAt(ThreadPtr thread, Json payload, QStringList mentions,
                                                          int version, QString fingerprint) {
  auto self = shared_from_this();
  if (fingerprint.isEmpty())
    fingerprint = thread->id() + QLatin1Char('\n') + QString::fromUtf8(dumpJson(payload)) + QLatin1Char('\n') +
                  mentions.join(QLatin1Char(','));
  // A missing key fails here, before anything is sent or queued.
  Json request = self->_sendRequest(*thread, payload, mentions, QString(), version);
  // Drawn only once the request could be built, so a missing key leaves nothing in `unsettled_`.
  // The fingerprint comes from the payload before sealing and does not depend on the key version.
  const QString clientId = self->_clientIdFor(fingerprint);
  request["client_id"] = clientId;
  std::optional<ApiException> offline;
  try {
    const Json reply = co_await self->api_->post(QStringLiteral("send"), request);
    // Settled before the closed check: the server has answered, so the same words sent again are a
    // new message.
    self->_settled(fingerprint);
    if (self->closed_) co_return std::nullopt;
    co_return self->_sentCopy(*thread, reply, clientId);
  } catch (const ApiException& failure) {
    // When this throws, the fingerprint stays held for a retry.
    if (failure.status() != 0 || !keptOffline(payload)) throw;
    // A handler cannot contain `co_await`, so the failure is copied out and the queueing happens
    // after it.
    offline = failure;
  }
  // The outbox keeps the client id from here on.
  self->_settled(fingerprint);
  co_return co_await self->_queue(std::move(thread), std::move(request), std::move(*offline));
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::_queue(ThreadPtr thread, Json request, ApiException failure) {
  auto self = shared_from_this();
  co_await self->_loadOutbox();
  if (self->closed_) throw failure;
  request["at"] = isoUtc(nowMicros());
  // Pushed as a copy, since `_showWaiting` still needs the request below.
  self->outbox_.push_back(request);
  co_await self->_saveOutbox();
  std::optional<ChatMessage> waiting = self->_showWaiting(*thread, request);
  if (!waiting) throw failure;
  co_return waiting;
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::send(ThreadPtr thread, QString text, QStringList mentions,
                                                       std::optional<Json> preview,
                                                       std::optional<ChatMessage> replyTo) {
  Json payload{{"t", "text"}, {"text", text}};
  if (replyTo) payload["r"] = _quote(*thread, *replyTo);
  if (preview) payload["lp"] = std::move(*preview);
  // The ids are copied into the payload here and also passed on, because `_sendRequest` lists them
  // beside the body too.
  if (!mentions.isEmpty()) {
    Json ids = Json::array();
    for (const QString& id : mentions) ids.push_back(id);
    payload["mn"] = std::move(ids);
  }
  return _sendPayload(std::move(thread), std::move(payload), std::move(mentions));
}

Json ChatCore::_quote(const ChatThread& thread, const ChatMessage& message) const {
  QString name;
  if (message.senderId == userId_)
    name = zv::text(me_, "name").value_or(QString());
  else
    name = message.senderName.value_or(thread.name());
  Json quote = Json::object();
  quote["id"] = message.id;
  quote["s"] = message.senderId.value_or(QString());
  quote["n"] = name;
  quote["x"] = cutUnits(message.snippet(), kQuoteSnippetMax);
  quote["t"] = message.kind;
  return quote;
}

}  // namespace zv
