#include "chat_core/chat_core.h"

#include "api.h"
#include "chat_core/decode.h"
#include "zv_crypto.h"

namespace zv {

ChatCore::ChatCore(std::shared_ptr<ZeloApi> api, QString userId, QByteArray privateScalar)
    : api_(std::move(api)), userId_(std::move(userId)), scalar_(std::move(privateScalar)) {}

ChatCore::~ChatCore() { ZvCrypto::wipe(scalar_); }

QString ChatCore::publicKey() const { return text(me_, "public_key").value_or(QString()); }

QCoro::Task<> ChatCore::load() {
  auto self = shared_from_this();
  const Json reply = co_await api_->get(QStringLiteral("bootstrap"));
  if (self->closed_) co_return;
  if (const Json* me = member(reply, "me"); me && me->is_object()) self->me_ = *me;
  if (self->afterLoad) self->afterLoad();
}

std::optional<ChatMessage> ChatCore::_decode(ChatThread& thread, const Json& record) {
  return decodeMessage(thread, record, keys_, scalar_);
}

QByteArray ChatCore::_key(const ChatThread& thread, int version) { return keys_.key(thread, version, scalar_); }

void ChatCore::close() {
  closed_ = true;
  afterLoad = nullptr;
}

}  // namespace zv
