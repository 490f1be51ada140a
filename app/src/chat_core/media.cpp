// Media messages: the bytes travel apart from their message, sealed with the chat key on a worker and
// uploaded; readers download them, keep the sealed bytes in the disk cache and the opened bytes in
// memory.
#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/media_cache.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

constexpr std::size_t kOpenedMax = 40;

Json mediaPayload(const QString& kind, const QString& mediaId, const std::optional<QString>& iv, const QString& mime,
                  qint64 plainSize, const MediaExtras& extras) {
  Json payload{{"t", kind}, {"media", mediaId}, {"iv", iv ? Json(*iv) : Json(nullptr)}, {"mime", mime},
               {"caption", extras.caption}};
  if (kind == u"voice") payload["duration"] = extras.duration;
  if (kind == u"file") {
    payload["name"] = extras.name;
    payload["size"] = plainSize;
  }
  if (extras.forwarded) payload["fw"] = 1;
  if (extras.viewOnce && (kind == u"image" || kind == u"video")) payload["vo"] = 1;
  return payload;
}

// Names a media send by its bytes and extras, so that a retry finds the upload of the failed send.
QString mediaFingerprint(const QString& conversationId, const QString& kind, const QByteArray& bytes,
                         const QString& mime, const MediaExtras& extras) {
  return QStringLiteral("media\n") + conversationId + QLatin1Char('\n') + kind + QLatin1Char('\n') + mime +
         QLatin1Char('\n') + QString::number(bytes.size()) + QLatin1Char(':') + QString::number(qHash(bytes)) +
         QLatin1Char('\n') + extras.caption + QLatin1Char('\n') + QString::number(extras.duration) +
         QLatin1Char('\n') + extras.name + QLatin1Char('\n') + QString::number(extras.forwarded) +
         QString::number(extras.viewOnce);
}

}  // namespace

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendMedia(ThreadPtr thread, QString kind, QByteArray bytes,
                                                            QString mime, MediaExtras extras) {
  auto self = shared_from_this();
  const qint64 plainSize = bytes.size();
  const QString fingerprint = mediaFingerprint(thread->id(), kind, bytes, mime, extras);
  // A retry of a send whose message failed reuses its upload and client id.
  if (const auto held = self->unsettled_.constFind(fingerprint); held != self->unsettled_.cend() && held->payload) {
    const Json payload = *held->payload;
    const int version = held->version;
    co_return co_await self->_sendAt(std::move(thread), payload, {}, version, fingerprint);
  }
  // The message is sealed with the key version the bytes were sealed with, even when the key turns
  // over during the upload.
  const int version = thread->keyVersion();
  std::optional<QString> iv;
  if (thread->sealedHere()) {
    const QByteArray key = self->_key(*thread, version);
    ZvSealedBytes sealed = co_await ZvCrypto::encryptBytesOnWorker(key, std::move(bytes));
    if (self->closed_) co_return std::nullopt;
    iv = sealed.iv;
    bytes = std::move(sealed.sealed);
  }
  const QString mediaId = co_await self->api_->upload(thread->id(), std::move(bytes));
  if (self->closed_) co_return std::nullopt;
  Json payload = mediaPayload(kind, mediaId, iv, mime, plainSize, extras);
  self->_clientIdFor(fingerprint);
  if (auto held = self->unsettled_.find(fingerprint); held != self->unsettled_.end()) {
    held->payload = payload;
    held->version = version;
  }
  co_return co_await self->_sendAt(std::move(thread), std::move(payload), {}, version, fingerprint);
}

QCoro::Task<std::optional<ChatMessage>> ChatCore::sendPictureSticker(ThreadPtr thread, QByteArray png) {
  return sendMedia(std::move(thread), QStringLiteral("sticker"), std::move(png), QStringLiteral("image/png"));
}

QCoro::Task<QByteArray> ChatCore::openMedia(ThreadPtr thread, ChatMedia media, bool keep) {
  auto self = shared_from_this();
  if (const auto held = self->opened_.constFind(media.mediaId); held != self->opened_.cend()) {
    const QByteArray copy = *held;
    if (!keep) {
      self->opened_.remove(media.mediaId);
      std::erase(self->openedOrder_, media.mediaId);
    }
    co_return copy;
  }
  QByteArray bytes;
  if (thread->sealedHere() && media.iv)
    bytes = co_await self->_openSealed(thread, media, keep);
  else
    bytes = co_await self->api_->download(media.mediaId, media.size);
  if (keep && !self->closed_) self->_keepOpened(media.mediaId, bytes);
  co_return bytes;
}

// The sealed bytes from the disk cache, else from the server; opened on a worker.
QCoro::Task<QByteArray> ChatCore::_openSealed(ThreadPtr thread, ChatMedia media, bool keep) {
  auto self = shared_from_this();
  const QByteArray key = self->_key(*thread, media.keyVersion);
  const QString iv = *media.iv;
  if (!keep) {
    const QByteArray sealed = co_await self->api_->download(media.mediaId, media.size);
    co_return co_await ZvCrypto::decryptBytesOnWorker(key, iv, sealed);
  }
  if (std::optional<QByteArray> cached = co_await MediaCache::read(media.mediaId)) {
    // Bytes that do not open (damaged, or sealed under another key) count as a miss.
    try {
      co_return co_await ZvCrypto::decryptBytesOnWorker(key, iv, std::move(*cached));
    } catch (const std::exception&) {
    }
  }
  const QByteArray sealed = co_await self->api_->download(media.mediaId, media.size);
  QByteArray opened = co_await ZvCrypto::decryptBytesOnWorker(key, iv, sealed);
  launch(MediaCache::write(media.mediaId, sealed));
  co_return opened;
}

// A later copy replaces an earlier one in its place; the first kept is the first dropped.
void ChatCore::_keepOpened(const QString& mediaId, const QByteArray& bytes) {
  if (const auto held = opened_.find(mediaId); held != opened_.end()) {
    *held = bytes;
    return;
  }
  while (openedOrder_.size() >= kOpenedMax) {
    opened_.remove(openedOrder_.front());
    openedOrder_.pop_front();
  }
  opened_.insert(mediaId, bytes);
  openedOrder_.push_back(mediaId);
}

}  // namespace zv
