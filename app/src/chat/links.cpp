/*
 * Finds web links in message texts and moves a page's preview between three shapes: the server's
 * answer, a full form with url, host, title, description and image, and a short wire form.
 * fetchLinkPreview builds the full form from an answer, linkPreviewWire shortens it, and
 * cleanLinkPreview rebuilds it from a wire after checking it against the message text and the
 * bounds. The host is not part of the wire; it is worked out again from the url.
 */
#include "chat/links.h"

#include <QUrl>

#include <algorithm>

#include "net/api.h"
#include "net/json_values.h"
#include "base/text_cut.h"

namespace zv {

namespace {

const QString kHttp = QStringLiteral("http://");
const QString kHttps = QStringLiteral("https://");
const QString kWww = QStringLiteral("www.");

bool startsWithCi(const QString& text, const QString& prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool isBase64Char(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
         u == '=';
}

// A JPEG data URL of at most the image bound, with at least one base64 character.
bool isPreviewImage(const QString& image) {
  const QLatin1String prefix(kPreviewImagePrefix);
  // The prefix is 23 characters, so 24 to 40000 pass. The lower bound matters because all_of below
  // is true for an empty range.
  if (image.size() > kPreviewImageMax || image.size() <= prefix.size() || !image.startsWith(prefix)) return false;
  return std::all_of(image.cbegin() + prefix.size(), image.cend(), isBase64Char);
}

// A member as text, "" when absent or of another kind.
QString shownText(const Json& object, std::string_view key) { return valueText(object, key).value_or(QString()); }

}  // namespace

const QRegularExpression& linkPattern() {
  // With Unicode properties on, \s also matches spaces such as the no-break space, so these end a
  // link too.
  static const QRegularExpression pattern(QStringLiteral(R"((?:https?://|www\.)[^\s<>"']+)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

QString firstLink(const QString& text) {
  static const QRegularExpression tail(QStringLiteral(R"([.,!?;:)\]}]+$)"));
  const QRegularExpressionMatch match = linkPattern().match(text);
  if (!match.hasMatch()) return {};
  QString link = match.captured();
  const QRegularExpressionMatch trailing = tail.match(link);
  if (trailing.hasMatch()) link.truncate(trailing.capturedStart());
  return link;
}

QString linkFull(const QString& link) { return startsWithCi(link, kWww) ? kHttps + link : link; }

QString linkHost(const QString& link) {
  const QUrl url(link, QUrl::TolerantMode);
  if (!url.isValid()) return {};
  QString host = url.host();
  if (startsWithCi(host, kWww)) host.remove(0, kWww.size());
  return host;
}

Json linkPreviewWire(const Json& preview) {
  const Json* image = member(preview, "image");
  return Json{{"u", shownText(preview, "url")},
              {"t", shownText(preview, "title")},
              {"d", shownText(preview, "description")},
              {"i", image ? *image : Json(nullptr)}};
}

std::optional<Json> cleanLinkPreview(const Json& wire, const QString& messageText) {
  if (!wire.is_object()) return std::nullopt;
  const QString url = shownText(wire, "u");
  if (!(startsWithCi(url, kHttp) || startsWithCi(url, kHttps)) || url.size() > kPreviewUrlMax) return std::nullopt;
  const bool inText = messageText.contains(url) ||
                      (startsWithCi(url, kHttps) && messageText.contains(QStringView(url).mid(kHttps.size())));
  if (!inText) return std::nullopt;
  const QString host = linkHost(url);
  if (host.isEmpty()) return std::nullopt;
  const std::optional<QString> image = text(wire, "i");
  // An overlong title or description is cut, whereas an overlong url has already refused the whole
  // preview.
  return Json{{"url", url},
              {"host", host},
              {"title", cutUnits(shownText(wire, "t"), kPreviewTitleMax)},
              {"description", cutUnits(shownText(wire, "d"), kPreviewDescriptionMax)},
              {"image", image && isPreviewImage(*image) ? Json(*image) : Json(nullptr)}};
}

namespace {

Json pageRequest(const QString& link) { return Json{{"url", link}}; }

// The preview of a link from the server's answer; none without a `preview` map.
std::optional<Json> answeredPreview(const Json& reply, const QString& link) {
  const Json* page = member(reply, "preview");
  if (!page || !page->is_object()) return std::nullopt;
  const std::optional<QString> thumb = text(*page, "thumb");
  const bool goodThumb =
      thumb && thumb->startsWith(QLatin1String(kPreviewImagePrefix)) && thumb->size() <= kPreviewImageMax;
  // The url is the link that was asked for, not one from the answer. Title and description stay
  // uncut here; cleanLinkPreview bounds them.
  return Json{{"url", link},
              {"host", linkHost(link)},
              {"title", shownText(*page, "title")},
              {"description", shownText(*page, "description")},
              {"image", goodThumb ? Json(*thumb) : Json(nullptr)}};
}

}  // namespace

// Both parameters are taken by value so that the coroutine's frame keeps them alive across the
// wait for the reply.
QCoro::Task<std::optional<Json>> fetchLinkPreview(std::shared_ptr<ZeloApi> api, QString link) {
  std::optional<Json> preview;
  try {
    const Json reply = co_await api->post(QStringLiteral("link_preview"), pageRequest(link));
    preview = answeredPreview(reply, link);
  } catch (const std::exception&) {
    preview.reset();
  }
  co_return preview;
}

}  // namespace zv
