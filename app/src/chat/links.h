#pragma once
// Web links in chat texts, and link previews: the compact wire form under `lp` of a text payload, the
// check that both the sender and the reader run on it, and asking the server for a page's preview.
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ZeloApi;

// Bounds of a preview, in UTF-16 code units.
inline constexpr qsizetype kPreviewUrlMax = 2000;
inline constexpr qsizetype kPreviewTitleMax = 120;
inline constexpr qsizetype kPreviewDescriptionMax = 200;
inline constexpr qsizetype kPreviewImageMax = 40000;
inline constexpr char kPreviewImagePrefix[] = "data:image/jpeg;base64,";

// "http://", "https://" or "www." up to whitespace or one of < > " ' (any letter case).
const QRegularExpression& linkPattern();

// The first link of a text without its trailing punctuation; "" when there is none.
QString firstLink(const QString& text);
// "https://" + link for a link that starts with "www." (any case); any other link unchanged.
QString linkFull(const QString& link);
// The link's host without one leading "www."; "" when it does not parse or has no host.
QString linkHost(const QString& link);

// A preview {url, host, title, description, image} in its wire form {u, t, d, i}.
Json linkPreviewWire(const Json& preview);
// The preview of a wire that belongs to a link of the message text, with every field bounded;
// none for anything else. A bad picture drops only the picture.
std::optional<Json> cleanLinkPreview(const Json& wire, const QString& messageText);

// Asks the server (`link_preview`) for the preview of a link; none on any failure. Never throws.
QCoro::Task<std::optional<Json>> fetchLinkPreview(std::shared_ptr<ZeloApi> api, QString link);

}  // namespace zv
