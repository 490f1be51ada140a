// Records kept beside the conversations (Michango and shop orders), each refreshed from the reply of
// the action that changed it; and sealing with a conversation's chat keys for calls, live locations and
// scheduled messages.
#include "net/api.h"
#include "base/guard.h"
#include "chat_core/chat_core.h"
#include "money/amounts.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// Asks the server for contribution and order records, or for a change to them, and keeps the
// record each reply brings. Contribution calls pass through `_keepOne`, orders through `orderOf`
// and `keepWrittenOrder`; a reply without a usable record ends in an `ApiException`. Each of these
// writes takes the next number of `writes_`, which a poll compares with the number it was asked
// at, so an older polled copy does not replace a newer record. The sealing methods at the end
// share the conversation's keys with ordinary messages.
ApiQuery idQuery(const QString& id) { return ApiQuery{{QStringLiteral("id"), id}}; }

Json idRequest(const QString& id) {
  Json request = Json::object();
  request["id"] = id;
  return request;
}

// The texts of a payment prompt's reply; its record is kept when it has one.
ChatCore::MichangoPayState takePayReply(ChatCore& core, const Json& reply) {
  if (const Json* record = member(reply, "michango"); record && record->is_object())
    core.keepMichango(Json::array({*record}));
  // A reply without a status counts as pending; a missing contribution or reason becomes an empty
  // text.
  return {valueText(reply, "contribution").value_or(QString()),
          valueText(reply, "status").value_or(QStringLiteral("pending")),
          valueText(reply, "reason").value_or(QString())};
}

// The reply's `order` map; a reply without one cannot be used.
Json orderOf(const Json& reply) {
  const Json* order = member(reply, "order");
  // The request itself succeeded, so the failure carries status 200 and reaches the caller as the
  // same exception type as other failed calls.
  if (!order || !order->is_object()) throw ApiException::unreadable(200);
  return *order;
}

}  // namespace

Json ChatCore::_keepOne(const Json& reply) {
  const Json* record = member(reply, "michango");
  if (!record || !record->is_object()) throw ApiException::unreadable(200);
  // Only the record is copied into a small new object, which the overload below may then move
  // from; the rest of the reply is not copied.
  return _keepOne(Json::object({{"michango", *record}}));
}

Json ChatCore::_keepOne(Json&& reply) {
  // `find` is asked only of an object; anything else gets `end()` and fails the check below.
  const auto found = reply.is_object() ? reply.find("michango") : reply.end();
  if (found == reply.end() || !found->is_object()) throw ApiException::unreadable(200);
  Json list = Json::array();
  list.push_back(std::move(*found));
  const QStringList kept = keepMichango(std::move(list));
  // An empty list of kept ids means the record could not be used, so there is nothing to stamp or
  // return.
  if (kept.isEmpty()) throw ApiException::unreadable(200);
  // With `writes_` at 7 when a poll is asked, this write is stamped 8, and `polledCopies` leaves
  // the poll's copy out because 8 is above 7. A poll asked afterwards starts from 8 and its copy
  // is taken.
  michangoWrittenAt_.insert(kept.front(), ++writes_);
  return michango_.value(kept.front());
}

QCoro::Task<Json> ChatCore::michangoCreate(Json fields) {
  auto self = shared_from_this();
  const Json reply = co_await self->api_->post(QStringLiteral("michango_create"), std::move(fields));
  const QString id = text(self->_keepOne(reply), "id").value_or(QString());
  if (self->closed_) co_return self->michango_.value(id);
  // The record is made and kept: a failed poll after it must not read as a failed creation, or the
  // user would be invited to make a second one.
  try {
    co_await self->check();
  } catch (...) {
    logException(std::current_exception());
  }
  // Looked up again, since the poll may have brought a newer version of the record.
  co_return self->michango_.value(id);
}

QCoro::Task<Json> ChatCore::michangoGet(QString id) {
  auto self = shared_from_this();
  // Not const, so that the record can be moved out of the reply instead of copied.
  Json reply = co_await self->api_->get(QStringLiteral("michango_get"), idQuery(id));
  co_return self->_keepOne(std::move(reply));
}

// Takes its arguments by value: callers such as `michangoReview` return the task at once and their
// local request is gone before the reply arrives.
QCoro::Task<Json> ChatCore::_postKeepOne(QString action, Json request) {
  auto self = shared_from_this();
  const Json reply = co_await self->api_->post(action, std::move(request));
  co_return self->_keepOne(reply);
}

QCoro::Task<Json> ChatCore::michangoReview(QString paymentId, bool accept) {
  Json request = idRequest(paymentId);
  request["accept"] = accept;
  return _postKeepOne(QStringLiteral("michango_review"), std::move(request));
}

QCoro::Task<Json> ChatCore::michangoClose(QString id, bool open) {
  Json request = idRequest(id);
  request["open"] = open;
  return _postKeepOne(QStringLiteral("michango_close"), std::move(request));
}

ChatCore::MichangoPayState ChatCore::michangoPayOf(const Json& reply) { return takePayReply(*this, reply); }

// For a reply whose record is optional: a missing or unusable record gives false instead of an
// exception.
bool ChatCore::keepMichangoOf(const Json& reply) {
  const Json* record = member(reply, "michango");
  if (!record || !record->is_object()) return false;
  try {
    _keepOne(reply);
  } catch (const ApiException&) {
    return false;  // a record without a usable id
  }
  return true;
}

QCoro::Task<ChatCore::MichangoPayState> ChatCore::michangoPromptStatus(QString contributionId) {
  auto self = shared_from_this();
  const Json reply =
      co_await self->api_->get(QStringLiteral("michango_pay_status"), idQuery(contributionId));
  MichangoPayState state = takePayReply(*self, reply);
  // The caller asked by this id, so only the status and the reason are handed back.
  state.contributionId.clear();
  co_return state;
}

QCoro::Task<Json> ChatCore::michangoPledge(QString id, qint64 amount) {
  Json request = idRequest(id);
  request["amount"] = amount;
  return _postKeepOne(QStringLiteral("michango_pledge"), std::move(request));
}

void ChatCore::keepWrittenOrder(const QString& id, Json record) {
  orders_.insert(id, std::move(record));
  // Orders, debts and contributions draw on one counter, so a single number taken when a poll is
  // asked serves all three tables.
  ordersWrittenAt_.insert(id, ++writes_);
}

void ChatCore::keepWrittenDebt(const QString& id, Json record) {
  debts_.insert(id, std::move(record));
  debtsWrittenAt_.insert(id, ++writes_);
}

QCoro::Task<Json> ChatCore::orderGet(QString id) {
  auto self = shared_from_this();
  const Json reply = co_await self->api_->get(QStringLiteral("shop_order"), idQuery(id));
  Json order = orderOf(reply);
  // Kept under the id that was asked for; the record's own id is not read here.
  self->keepWrittenOrder(id, order);
  co_return order;
}

QCoro::Task<Json> ChatCore::orderStep(QString id, QString to, QString reason) {
  auto self = shared_from_this();
  Json request = idRequest(id);
  request["to"] = to;
  if (!reason.isEmpty()) request["reason"] = reason;
  const Json reply = co_await self->api_->post(QStringLiteral("shop_order_status"), std::move(request));
  Json order = orderOf(reply);
  self->keepWrittenOrder(id, order);
  if (self->closed_) co_return order;
  // The order was stamped before this poll is asked, so the poll's copy of it is accepted as
  // newer.
  co_await self->check();
  co_return order;
}

QString ChatCore::sealFor(const ChatThread& thread, const Json& payload) {
  // Sealing uses the conversation's current key version.
  const int version = thread.keyVersion();
  return ZvCrypto::encryptMessage(_key(thread, version), thread.id(), userId_, payload, version);
}

Json ChatCore::openFor(const ChatThread& thread, const QString& senderId, const QString& envelope) {
  // The version comes from the envelope, not from the conversation, so something sealed before a
  // key change is opened with the key it was sealed with.
  const int version = ZvCrypto::keyVersionOf(envelope);
  return ZvCrypto::decryptMessage(_key(thread, version), thread.id(), senderId, envelope);
}

QString ChatCore::sealSdp(const ChatThread& thread, const QString& type, const QString& sdp) {
  return sealFor(thread, Json{{"t", "sdp"}, {"type", type}, {"sdp", sdp}});
}

Json ChatCore::openSdp(const ChatThread& thread, const QString& senderId, const QString& envelope) {
  return openFor(thread, senderId, envelope);
}

}  // namespace zv
