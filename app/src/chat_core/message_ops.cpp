// Operations on single messages: new messages of every plain kind, editing, forwarding, deleting,
// pinning, message details, channel view counts and the whole history of a conversation.
#include <algorithm>
#include <cmath>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat/links.h"

namespace zv {

namespace {

// The windows are compared with a strict "less than": at exactly 900000 ms a message can no longer
// be edited.
constexpr qint64 kEditWindowMs = 900LL * 1000;          // 15 minutes
constexpr qint64 kDeleteWindowMs = 172800LL * 1000;     // 48 hours
// The least time between two unforced view requests for the same channel.
constexpr qint64 kViewsEveryMs = 20LL * 1000;
constexpr std::size_t kViewIdsMax = 200;

// Six decimals of a degree are about 0.1 m of latitude: -6.7923541 becomes -6.792354.
double sixDecimals(double value) { return std::round(value * 1e6) / 1e6; }

// An absent value is written as null, so the key is still there for the reader.
Json optionalText(const std::optional<QString>& value) { return value ? Json(*value) : Json(nullptr); }

// The reply quote of a message as it was sent.
Json quoteOf(const ChatMessage& message) {
  return Json{{"id", optionalText(message.replyId)}, {"s", optionalText(message.replySender)},
              {"n", optionalText(message.replyName)}, {"x", optionalText(message.replySnippet)},
              {"t", optionalText(message.replyKind)}};
}

// The payload is built anew, so the quote has to be copied in, or an edited reply would lose it. A
// message without a reply snippet gets no "r".
Json editPayload(const ChatMessage& message, const QString& text) {
  Json payload{{"t", "text"}, {"text", text}};
  if (message.replySnippet) payload["r"] = quoteOf(message);
  return payload;
}

// The fallback covers only a key that member does not find; a value that is found is passed on
// unchanged, whatever its type.
Json dataOr(const ChatMessage& message, std::string_view key, Json fallback) {
  const Json* value = member(message.data, key);
  return value ? *value : fallback;
}

// The payload that carries a message without media to another chat; none for a media message.
std::optional<Json> forwardPayload(const ChatMessage& m) {
  Json payload;
  if (m.kind == u"text") {
    // The "fw" flag marks the message as forwarded, as mediaPayload does for media. The reply
    // quote stays behind, since it points at a message of the source chat.
    payload = Json{{"t", "text"}, {"text", m.text}, {"fw", 1}};
    if (const Json* preview = member(m.data, "lp"); preview && preview->is_object())
      payload["lp"] = linkPreviewWire(*preview);
  } else if (m.kind == u"sticker" && !m.media) {
    // Only a sticker named by its id can go this way. A picture sticker has media, so it falls
    // through to the last branch and its bytes are sent again.
    payload = Json{{"t", "sticker"}, {"id", dataOr(m, "id", "")}, {"fw", 1}};
  } else if (m.kind == u"contact") {
    payload = Json{{"t", "contact"}, {"name", dataOr(m, "name", "")}, {"phone", dataOr(m, "phone", "")}, {"fw", 1}};
  } else if (m.kind == u"location") {
    payload = Json{{"t", "location"}, {"lat", dataOr(m, "lat", nullptr)}, {"lng", dataOr(m, "lng", nullptr)},
                   {"acc", dataOr(m, "acc", 0)}, {"label", m.text}, {"fw", 1}};
  } else {
    // Of the kinds canForward lets through, images, videos, voice messages, files and picture
    // stickers end here; forward then takes the media path.
    return std::nullopt;
  }
  return payload;
}

// The message must have media, since it is read without a check; forward calls this only when
// forwardPayload gave nothing.
MediaExtras forwardExtras(const ChatMessage& m) {
  MediaExtras extras;
  extras.caption = m.text;
  extras.duration = m.media->duration;
  extras.name = m.media->name;
  extras.forwarded = true;
  return extras;
}

// What stays of a message deleted for everyone.
ChatMessage deletedCopy(const ChatMessage& m) {
  // Text, media, data and quote are left out on purpose. Both ids are kept, so the copy is still
  // found under the same keys as the message it replaces.
  ChatMessage gone;
  gone.id = m.id;
  gone.conversationId = m.conversationId;
  gone.senderId = m.senderId;
  gone.senderName = m.senderName;
  gone.kind = QStringLiteral("deleted");
  gone.time = m.time;
  gone.clientId = m.clientId;
  return gone;
}

Json idsOf(const QStringList& ids) {
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(id);
  return list;
}

}  // namespace

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendSticker(ThreadPtr thread, QString stickerId) {
  return _sendPayload(std::move(thread), Json{{"t", "sticker"}, {"id", stickerId}});
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendPoll(ThreadPtr thread, QString question, QStringList options,
                                                           bool multiple) {
  Json list = Json::array();
  for (const QString& option : options) list.push_back(option);
  return _sendPayload(std::move(thread), Json{{"t", "poll"}, {"q", question}, {"o", std::move(list)}, {"m", multiple}});
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendContact(ThreadPtr thread, QString name, QString phone) {
  return _sendPayload(std::move(thread), Json{{"t", "contact"}, {"name", name}, {"phone", phone}});
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendLocation(ThreadPtr thread, double lat, double lng,
                                                               qint64 accuracy, QString label) {
  return _sendPayload(std::move(thread), Json{{"t", "location"},
                                              {"lat", sixDecimals(lat)},
                                              {"lng", sixDecimals(lng)},
                                              {"acc", accuracy},
                                              {"label", label}});
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendNotice(ThreadPtr thread, QString text) {
  return _sendPayload(std::move(thread), Json{{"t", "notice"}, {"text", text}});
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendGame(ThreadPtr thread, QString game) {
  return _sendPayload(std::move(thread), Json{{"t", "game"}, {"g", game}});
}

// The list changes only after the server has answered: its stored record is taken in through
// _ingest. If the request throws, or the reply holds no message object, the old text stays.
QCoro::Task<> ChatCore::edit(ThreadPtr thread, ChatMessage message, QString text) {
  auto self = shared_from_this();
  Json request = Json::object();
  request["id"] = message.id;
  request["body"] = self->_body(*thread, editPayload(message, text));
  const Json reply = co_await self->api_->post(QStringLiteral("edit_message"), std::move(request));
  if (self->closed_) co_return;
  if (const Json* stored = member(reply, "message"); stored && stored->is_object())
    self->_ingest(Json::array({*stored}), false);
}

// A time ahead of the clock gives a negative age, which also counts as within the window.
bool ChatCore::canEdit(const ChatMessage& message) const {
  return message.senderId == userId_ && message.kind == u"text" && message.time.msecsTo(clock()) < kEditWindowMs;
}

QCoro::Task<> ChatCore::forward(ThreadPtr source, ChatMessage message, std::vector<ThreadPtr> targets) {
  auto self = shared_from_this();
  // This check has to come first: a message that passes it but has no payload is sure to have
  // media, which the code below reads unchecked.
  if (!canForward(message))
    throw ApiException(zv::tr("This message cannot be forwarded.", "Ujumbe huu hauwezi kutumwa mbele."),
                       ApiException::kRefusedHere);
  const std::optional<Json> payload = forwardPayload(message);
  QByteArray bytes;
  // The media is opened once and the same plain bytes serve all targets; sendMedia seals and
  // uploads them for each chat with that chat's own key.
  if (!payload) bytes = co_await self->openMedia(source, *message.media);
  // Targets are served one after another, so an exception stops the rest while earlier targets
  // keep what they were sent.
  for (const ThreadPtr& target : targets) {
    if (self->closed_) co_return;
    if (payload)
      co_await self->_sendPayload(target, *payload);
    else
      co_await self->sendMedia(target, message.kind, bytes, message.media->mime, forwardExtras(message));
  }
}

// Empty text and media kinds without their media are refused, as are kinds not named here, such as
// polls and games. A sticker passes with or without media, because forwardPayload handles one and
// sendMedia the other.
bool ChatCore::canForward(const ChatMessage& message) {
  const QString& kind = message.kind;
  if (kind == u"text") return !message.text.isEmpty();
  if (kind == u"image" || kind == u"voice" || kind == u"video" || kind == u"file") return message.media.has_value();
  return kind == u"sticker" || kind == u"contact" || kind == u"location";
}

QCoro::Task<> ChatCore::deleteMessage(ThreadPtr thread, ChatMessage message, bool everyone) {
  auto self = shared_from_this();
  Json request = Json::object();
  request["id"] = message.id;
  request["everyone"] = everyone;
  // The media is named only when the message goes for everyone; a deletion for this user alone
  // sends null, as others still need the bytes.
  request["media_id"] = everyone && message.media ? Json(message.media->mediaId) : Json(nullptr);
  co_await self->api_->post(QStringLiteral("delete_message"), std::move(request));
  std::vector<ChatMessage>& list = thread->messages;
  // Looked up only after the request, because the list may have changed during the wait and an
  // earlier iterator could dangle.
  const auto held = std::find_if(list.begin(), list.end(), [&](const ChatMessage& m) { return m.id == message.id; });
  if (held == list.end()) co_return;
  // For everyone, a "deleted" copy takes the same place in the list; for this user alone, the
  // message leaves it. MessageIndex copes with both: the copy keeps its keys, and the removal
  // changes the list's size, which makes the next find rebuild.
  if (everyone)
    *held = deletedCopy(*held);
  else
    list.erase(held);
  self->_listChanged(*thread);
}

// Besides the 48 hours, a message already replaced by its "deleted" copy is refused.
bool ChatCore::canDeleteForEveryone(const ChatMessage& message) const {
  return message.senderId == userId_ && message.kind != u"deleted" && message.time.msecsTo(clock()) < kDeleteWindowMs;
}

// No message means unpin: the server gets an empty id, while the conversation's record gets null.
// The record is changed only once the request has succeeded.
QCoro::Task<> ChatCore::pinMessage(ThreadPtr thread, std::optional<ChatMessage> message) {
  auto self = shared_from_this();
  Json request = Json::object();
  request["conv"] = thread->id();
  request["id"] = message ? message->id : QString();
  co_await self->api_->post(QStringLiteral("pin_message"), std::move(request));
  Json record = thread->data();
  record["pinned_message"] = message ? Json(message->id) : Json(nullptr);
  thread->setData(std::move(record));
}

QCoro::Task<Json> ChatCore::messageInfo(ChatMessage message) {
  auto self = shared_from_this();
  Json request = Json::object();
  request["id"] = message.id;
  co_return co_await self->api_->post(QStringLiteral("message_info"), std::move(request));
}

// True means that a request was made and answered, even if the reply held no counts; false means
// that none was sent.
QCoro::Task<bool> ChatCore::loadViews(ThreadPtr thread, bool force) {
  auto self = shared_from_this();
  if (thread->type() != u"channel") co_return false;
  const QDateTime now = self->clock();
  if (!force && thread->viewsAt.msecsTo(now) < kViewsEveryMs) co_return false;
  // Stamped before the request, so a second call made during the wait is held back too. A failed
  // request also uses up the 20 seconds unless the next call is forced.
  thread->viewsAt = now;
  QStringList ids;
  // Walks from the newest message back. Skipped messages do not count towards the limit, so up to
  // 200 usable ids are gathered.
  for (auto it = thread->messages.rbegin(); it != thread->messages.rend() && ids.size() < qsizetype(kViewIdsMax); ++it) {
    // Messages without an id wait in the outbox (or failed there): the server has no count for them.
    if (it->kind == u"system" || it->id.isEmpty() || it->id.startsWith(u"pending")) continue;
    ids.push_back(it->id);
  }
  if (ids.isEmpty()) co_return false;
  Json request = Json::object();
  request["conv"] = thread->id();
  request["ids"] = idsOf(ids);
  const Json reply = co_await self->api_->post(QStringLiteral("channel_views"), std::move(request));
  // Counts are merged in: an id the reply leaves out keeps its earlier count, and a value that
  // cutWhole gives nothing for is stored as 0.
  if (const Json* views = member(reply, "views"); views && views->is_object())
    for (const auto& [id, count] : views->items())
      thread->views.insert(QString::fromStdString(id), cutWhole(count).value_or(0));
  co_return true;
}

// Reads page by page, each request asking for what follows the last id of the page before. If a
// page ends with id 50 and says "more", the next one is asked for with after=50.
QCoro::Task<std::vector<ChatMessage>> ChatCore::allMessages(ThreadPtr thread) {
  auto self = shared_from_this();
  std::vector<ChatMessage> all;
  QString after;
  // Holds each cursor used so far, beginning with the empty one of the first request.
  QSet<QString> cursors{after};
  for (int pages = 0;; ++pages) {
    // A history that never ends, or comes round again, would make a backup that never finishes. An
    // unfinished history is a failure: a backup of part of it must not pass for the whole.
    if (pages >= self->historyPageCap) throw ApiException::unreadable(200);
    const ApiQuery query{{QStringLiteral("conv"), thread->id()}, {QStringLiteral("after"), after}};
    const Json reply = co_await self->api_->get(QStringLiteral("backup_messages"), query);
    // Closing gives an empty list, not the pages read so far.
    if (self->closed_) co_return std::vector<ChatMessage>();
    const Json* page = member(reply, "messages");
    if (!page || !page->is_array() || page->empty()) break;
    // Records that are not objects or do not decode are skipped without ending the walk.
    for (const Json& record : *page)
      if (std::optional<ChatMessage> message = record.is_object() ? self->_decode(*thread, record) : std::nullopt)
        all.push_back(std::move(*message));
    if (!isTrue(reply, "more")) break;
    // The cursor comes from the raw record, so a last record that did not decode still moves the
    // walk on.
    const Json& last = page->back();
    const QString next = last.is_object() ? valueText(last, "id").value_or(QString()) : QString();
    // Without a new id the walk cannot go forward, though the server says there is more, so it
    // fails here.
    if (next.isEmpty() || cursors.contains(next)) throw ApiException::unreadable(200);
    cursors.insert(next);
    after = next;
  }
  co_return all;
}

}  // namespace zv
