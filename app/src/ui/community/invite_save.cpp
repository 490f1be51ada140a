/*
 * Builds a picture card for an event and stores it among the user's photos. saveInviteCard drives
 * the work: it asks inviteCover for the photo, passes event, photo and link to a worker for
 * drawing, then saves the resulting PNG. Decoding and drawing run in workPool on their own copies,
 * so the UI thread stays free.
 */
#include "ui/community/invite_save.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "community/events.h"
#include "community/invite_card.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "ui/kit/frame.h"
#include "base/work_pool.h"

namespace zv {
namespace {

// On a worker: the first frame, no larger than the card needs (a circle of radius 130 at most).
QImage inviteDecodePhoto(QByteArray bytes) {
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The size is read before decoding so the reader can scale while it loads. Expanding keeps both
  // sides at 520 or more: a 4000 x 3000 photo comes out at about 693 x 520.
  const QSize full = reader.size();
  constexpr int kSide = 2 * 130 * 2;  // room for high-quality downscaling
  if (full.isValid() && !full.isEmpty() && (full.width() > kSide || full.height() > kSide))
    reader.setScaledSize(full.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding));
  return reader.read();
}

// On a worker: draw and encode.
std::optional<QByteArray> inviteMake(Json event, QImage photo, std::optional<QString> link) {
  return inviteCardPng(event, photo, link);
}

}  // namespace

QCoro::Task<std::optional<QImage>> inviteCover(std::shared_ptr<ChatCore> core, QString coverUrl) {
  if (coverUrl.isEmpty()) co_return std::nullopt;
  const QUrl address(core->api().base() + QStringLiteral("/chat/") + coverUrl);
  if (!address.isValid()) co_return std::nullopt;
  ApiQuery query;
  // The action is already given as the first argument of getBytes, so only the other parameters
  // are carried over.
  for (const auto& [name, value] : QUrlQuery(address).queryItems(QUrl::FullyDecoded))
    if (name != u"action") query.emplace_back(name, value);
  const std::optional<QByteArray> bytes = co_await core->api().getBytes(QStringLiteral("event_cover"), std::move(query));
  if (!bytes || bytes->isEmpty()) co_return std::nullopt;
  const QImage photo = co_await QtConcurrent::run(&workPool(), inviteDecodePhoto, *bytes);
  if (photo.isNull()) co_return std::nullopt;
  co_return photo;
}

QCoro::Task<bool> saveInviteCard(QWidget* context, std::shared_ptr<ChatCore> core, Json event) {
  // The widget may be destroyed during the waits below. The save still runs to its end then, and
  // only the closing message is dropped.
  QPointer<QWidget> screen(context);
  _say(context, zv::tr("Making the card...", "Inatengeneza kadi..."));
  std::optional<QImage> photo;
  try {
    photo = co_await inviteCover(core, text(event, "cover_url").value_or(QString()));
  } catch (...) {
    photo.reset();  // the card goes without the photo
  }
  const std::optional<QString> link = eventInviteLink(core->api().base(), event);
  // A null QImage stands for no photo.
  const std::optional<QByteArray> png =
      co_await QtConcurrent::run(&workPool(), inviteMake, event, photo.value_or(QImage()), link);
  bool saved = false;
  if (png) saved = co_await saveToGallery(*png);
  if (screen)
    _say(screen.data(), saved ? zv::tr("Card saved to your photos", "Kadi imehifadhiwa kwenye picha zako")
                              : zv::tr("The card could not be saved.", "Kadi haikuweza kuhifadhiwa."));
  co_return saved;
}

}  // namespace zv
