#pragma once
// The shared photo album of an event: reading the server's photo lists, the raw upload of one photo,
// the photo bytes fetched with the token, and the checks and reduction of picked files.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ZeloApi;

// A run sends at most this many photos, each of at most this many bytes.
inline constexpr int kAlbumRunMax = 10;
inline constexpr qint64 kAlbumPhotoMax = 4'000'000;
// Picked photos are reduced to fit this square, at this JPEG quality.
inline constexpr int kAlbumPickSide = 1600;
inline constexpr int kAlbumPickQuality = 82;
// The upload's total wait.
inline constexpr std::chrono::seconds kAlbumUploadWait{180};

// "image/jpeg", "image/png" or "image/webp" by the file's first bytes; none for anything else.
std::optional<QString> _imageType(const QByteArray& bytes);

// The `photos` list of a reply: its map entries, in order; an empty list when it is missing.
Json albumPhotosOf(const Json& reply);
// The event id as text, as every album call sends it.
QString albumEventId(const Json& event);
// The photo's full address below the server's "/chat/" address; "" without a usable `url`.
QString albumPhotoAddress(const ZeloApi& api, const Json& photo);

// GET `event_photos`: the reply ({photos, can_add}); throws ApiException.
QCoro::Task<Json> loadEventPhotos(std::shared_ptr<ZeloApi> api, QString eventId);
// POST `event_photo_delete`: the album's list after the deletion; throws ApiException.
QCoro::Task<Json> deleteEventPhoto(std::shared_ptr<ZeloApi> api, QString eventId, Json photoId);
// The raw `event_photo_add` POST of one photo's bytes, sent once on a connection of its own and not
// counted as data use: the album's list after the addition; throws ApiException.
QCoro::Task<Json> uploadEventPhoto(std::shared_ptr<ZeloApi> api, QString eventId, QByteArray bytes,
                                   std::chrono::milliseconds wait = kAlbumUploadWait);

// A photo's bytes from an address on the server's origin, with the token: the body of a 200 answer
// within the wait and the size cap, redirects not followed; empty for anything else. Never throws.
QCoro::Task<QByteArray> fetchAlbumPhoto(std::shared_ptr<ZeloApi> api, QString address, std::chrono::milliseconds wait,
                                        qint64 cap);

// What the picker hands on for one file (run on a worker): pictures larger than 1600 x 1600 are
// scaled down, JPEGs are written again at quality 82; a GIF, a file that is no picture and a picture
// already small enough in another format pass unchanged. Empty when the file cannot be read or is
// far too large to be any album photo.
QByteArray reducePickedPhoto(const QByteArray& bytes);
QByteArray readPickedPhoto(const QString& path);

}  // namespace zv
