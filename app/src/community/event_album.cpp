/*
 * Moves photos between an event's album on the server and the app, and prepares picked files
 * before they are sent. Lists and deletions go through the shared API object, while the upload and
 * the photo download build their own Qt requests to control time, size, cookies and redirects.
 * Both wait in a coroutine for a reply that a timer or a size check may abort, and read the
 * outcome after it resumes. The upload reports failure by throwing, the download by returning
 * empty bytes. Picked files take a separate path without the network, where a failed decode or
 * encode hands back the original bytes.
 */
#include "community/event_album.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include <qcoro/qcoronetworkreply.h>

#include "net/api.h"
#include "net/json_values.h"

namespace zv {
namespace {

// A picked file larger than this is not read at all: no reduction brings it into the album.
constexpr qint64 kPickedFileMax = 64 * 1024 * 1024;
// Pictures of more pixels than this are passed on as they are (and then refused by their size).
constexpr qint64 kPickedPixelsMax = 100'000'000;
// The upload's answer is a photo list: a reply larger than this is no answer of the album.
constexpr qint64 kAlbumReplyMax = 8 * 1024 * 1024;

// The coroutines resume from a signal of the reply itself, so deleting it directly could destroy
// an object that is still emitting. deleteLater waits for the event loop.
struct LaterDeleterAlbum {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

// An upload body that can be read once. Qt sends a request again by itself when a connection closes
// before any answer; with a body that cannot be rewound it fails instead. (A QBuffer would not do:
// Qt reads a buffer's bytes directly and rewinds them.)
class OneShotPhotoBody final : public QIODevice {
 public:
  explicit OneShotPhotoBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  // The base class may hold bytes it has read ahead into its own buffer, so they are added to what
  // is left here.
  qint64 bytesAvailable() const override { return data_.size() - pos_ + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* out, qint64 max) override {
    // For a sequential device -1 means the end; 0 would mean that nothing is there yet and more
    // may come.
    if (pos_ >= data_.size()) return -1;
    const qint64 n = std::min<qint64>(max, data_.size() - pos_);
    std::memcpy(out, data_.constData() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 pos_ = 0;
};

// The length is checked first, so a short file never leads to a read past its end. The cast
// matters where char is signed: 0xFF would otherwise compare as -1.
bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> head) {
  if (bytes.size() < qsizetype(head.size())) return false;
  qsizetype i = 0;
  for (const unsigned char byte : head)
    if (static_cast<unsigned char>(bytes[i++]) != byte) return false;
  return true;
}

}  // namespace

std::optional<QString> _imageType(const QByteArray& bytes) {
  if (bytes.size() > 3 && startsWith(bytes, {0xFF, 0xD8, 0xFF})) return QStringLiteral("image/jpeg");
  if (bytes.size() > 8 && startsWith(bytes, {0x89, 0x50, 0x4E, 0x47})) return QStringLiteral("image/png");
  // WebP is a RIFF container: bytes 0 to 3 hold "RIFF", 4 to 7 a size that is skipped here, and 8
  // to 11 "WEBP".
  if (bytes.size() > 12 && bytes.mid(0, 4) == "RIFF" && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
  return std::nullopt;
}

Json albumPhotosOf(const Json& reply) {
  Json photos = Json::array();
  const Json* list = member(reply, "photos");
  if (!list || !list->is_array()) return photos;
  for (const Json& entry : *list)
    if (entry.is_object()) photos.push_back(entry);
  return photos;
}

QString albumEventId(const Json& event) { return valueText(event, "id").value_or(QString()); }

QString albumPhotoAddress(const ZeloApi& api, const Json& photo) {
  const std::optional<QString> url = text(photo, "url");
  if (!url || url->isEmpty()) return {};
  return api.base() + QStringLiteral("/chat/") + *url;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended;
// references could dangle by the time the reply comes.
QCoro::Task<Json> loadEventPhotos(std::shared_ptr<ZeloApi> api, QString eventId) {
  ApiQuery query;
  query.emplace_back(QStringLiteral("id"), eventId);
  query.emplace_back(QStringLiteral("code"), QString());
  const Json reply = co_await api->get(QStringLiteral("event_photos"), std::move(query));
  co_return Json(reply);
}

QCoro::Task<Json> deleteEventPhoto(std::shared_ptr<ZeloApi> api, QString eventId, Json photoId) {
  Json body = Json::object();
  body["id"] = eventId.toStdString();
  body["code"] = "";
  body["photo"] = std::move(photoId);
  const Json reply = co_await api->post(QStringLiteral("event_photo_delete"), std::move(body));
  co_return albumPhotosOf(reply);
}

QCoro::Task<Json> uploadEventPhoto(std::shared_ptr<ZeloApi> api, QString eventId, QByteArray bytes,
                                   std::chrono::milliseconds wait) {
  // The id is percent-encoded, so an "&" in it becomes "%26" and cannot begin another parameter.
  const QByteArray query = "action=event_photo_add&id=" + QUrl::toPercentEncoding(eventId) + "&code=";
  QNetworkRequest request(QUrl::fromEncoded((api->base() + QStringLiteral("/chat/api")).toUtf8() + '?' + query,
                                            QUrl::StrictMode));
  const QByteArray language = api->language().toUtf8();
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Accept-Language", language);
  request.setRawHeader("Cookie", "zv_lang=" + language);
  request.setRawHeader("Content-Type", "application/octet-stream");
  if (api->token()) request.setRawHeader("X-Zelvoran-Token", api->token()->toUtf8());
  // Qt cannot ask a sequential body for its length, and an unbuffered upload of such a body needs
  // this header.
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  // The Cookie header above is written by hand; manual mode keeps the manager's cookie jar from
  // adding to it or storing what the server sets.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Without this Qt would first copy the sequential body into a buffer, and that copy could be
  // rewound and sent again.
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

  // A connection of its own: a kept-alive one that the server closed would make the stack send again.
  std::unique_ptr<QNetworkAccessManager, LaterDeleterAlbum> client(new QNetworkAccessManager);
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  auto* body = new OneShotPhotoBody(bytes);
  std::unique_ptr<QNetworkReply, LaterDeleterAlbum> reply(client->post(request, body));
  QNetworkReply* raw = reply.get();
  // Qt reads the body while the request runs, so the body belongs to the reply and is freed with
  // it.
  body->setParent(raw);
  bool tooLarge = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
  // The timer is the context object, so this connection ends with the coroutine's locals and the
  // reference to tooLarge cannot dangle. The flag is set before abort(), which may finish the
  // reply at once.
  QObject::connect(raw, &QNetworkReply::downloadProgress, &deadline, [raw, &tooLarge](qint64 received, qint64) {
    if (received <= kAlbumReplyMax || tooLarge) return;
    tooLarge = true;
    raw->abort();
  });
  deadline.start(wait);
  co_await raw;
  deadline.stop();
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = raw->error();
  // Tested first, because an abort for size and one by the timer leave the same error on the
  // reply.
  if (tooLarge) throw ApiException::unreadable(status.toInt());
  // A refused connection, a time-out or a reply that broke off: no answer at all.
  if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
      error == QNetworkReply::ProtocolFailure)
    throw ApiException::noConnection();
  const QByteArray answer = raw->readAll();
  // Progress signals need not report the last bytes before the end, so the finished body is
  // measured again.
  if (answer.size() > kAlbumReplyMax) throw ApiException::unreadable(status.toInt());
  const Json read = ZeloApi::readReply(status.toInt(), answer);
  co_return albumPhotosOf(read);
}

QCoro::Task<QByteArray> fetchAlbumPhoto(std::shared_ptr<ZeloApi> api, QString address, std::chrono::milliseconds wait,
                                        qint64 cap) {
  // Shared by all downloads, so connections can be reused. It belongs to the thread of the first
  // call, and later calls must come from that same thread.
  static auto* manager = [] {
    auto* made = new QNetworkAccessManager;  // outlives every request
    made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return made;
  }();
  const QUrl url(address, QUrl::StrictMode);
  if (address.isEmpty() || !url.isValid()) co_return QByteArray();
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // The token goes to the server's own origin only.
  if (api->token() && api->onBaseOrigin(address)) request.setRawHeader("X-Zelvoran-Token", api->token()->toUtf8());
  std::unique_ptr<QNetworkReply, LaterDeleterAlbum> reply(manager->get(request));
  QNetworkReply* raw = reply.get();
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
  // A declared length above the cap ends the download before the body is fetched. The progress
  // handler below covers replies that declare none.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, &deadline, [raw, cap] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) raw->abort();
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, &deadline, [raw, cap](qint64 received, qint64) {
    if (received > cap) raw->abort();
  });
  deadline.start(wait);
  co_await raw;
  deadline.stop();
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A redirect that is not followed finishes without an error, so a 302 is caught by the status
  // test alone.
  if (raw->error() != QNetworkReply::NoError || status != 200) co_return QByteArray();
  QByteArray bytes = raw->readAll();
  if (bytes.size() > cap) co_return QByteArray();
  co_return bytes;
}

// A 1200 x 900 PNG passes unchanged, a JPEG of that size is written again, and a 4000 x 3000
// picture of either kind comes out as 1600 x 1200.
QByteArray reducePickedPhoto(const QByteArray& bytes) {
  QByteArray source = bytes;
  QBuffer buffer(&source);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Rotation is applied while decoding, since the rewritten file no longer carries the orientation
  // tag. The size read below is the stored one, which does no harm because the limit is a square.
  reader.setAutoTransform(true);
  const QByteArray format = reader.format().toLower();
  if (format.isEmpty() || format == "gif") return bytes;
  const QSize full = reader.size();
  // The size is known before the pixels are decoded, so a huge picture costs no memory. The
  // product is taken in 64 bits: 60000 x 60000 does not fit an int.
  if (!full.isValid() || qint64(full.width()) * full.height() > kPickedPixelsMax) return bytes;
  const bool large = full.width() > kAlbumPickSide || full.height() > kAlbumPickSide;
  const bool jpeg = format == "jpeg" || format == "jpg";
  if (!large && !jpeg) return bytes;
  // Set before read(), so that the decoder scales as it goes and need not deliver the full picture
  // first.
  if (large) reader.setScaledSize(full.scaled(kAlbumPickSide, kAlbumPickSide, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return bytes;
  QByteArray out;
  QBuffer written(&out);
  written.open(QIODevice::WriteOnly);
  // PNG keeps its kind; everything else that had to be written again goes out as JPEG, which has no
  // transparency: see-through parts become white.
  if (format == "png") {
    if (!image.save(&written, "PNG")) return bytes;
    return out;
  }
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&flat);
    p.drawImage(0, 0, image);
  }
  if (!flat.save(&written, "JPG", kAlbumPickQuality)) return bytes;
  return out;
}

QByteArray readPickedPhoto(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kPickedFileMax) return {};
  return reducePickedPhoto(file.readAll());
}

}  // namespace zv
