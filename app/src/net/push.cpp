/*
 * Reads three push formats: a tag into a notification number, a link into a conversation id, and a
 * sealed text into an alert map. The functions share no state and do not call one another. The
 * link reader answers none for bad input, while the alert reader fails by throwing.
 */
#include "net/push.h"

#include <QUrl>
#include <QUrlQuery>

#include <cstdint>

#include "zv_crypto/zv_crypto.h"
#include "zv_crypto/common.h"

namespace zv {

int _numberOf(const QString& tag) {
  constexpr std::uint64_t kMask = 0x7fffffff;
  std::uint64_t h = 2166136261u & kMask;
  // Masking at each step gives the same low 31 bits as masking once at the end, and keeps the
  // product below 2^56, well inside 64 bits.
  for (const QChar unit : tag) h = ((h ^ unit.unicode()) * 16777619u) & kMask;
  return h == 0 ? 1 : static_cast<int>(h);
}

std::optional<QString> _convOf(const QString& url) {
  if (url.isEmpty()) return std::nullopt;
  const QUrl link(url, QUrl::StrictMode);
  if (!link.isValid()) return std::nullopt;
  const QUrlQuery query(link);
  if (!query.hasQueryItem(QStringLiteral("open"))) return std::nullopt;
  // A link with "?open=" gives an empty text here, not none.
  return query.queryItemValue(QStringLiteral("open"), QUrl::FullyDecoded);
}

Json openPushAlert(const QString& sealed, const QString& pushKey) {
  using namespace crypto;
  const QStringList parts = sealed.split(u'.');
  // Base64 has no dot, so a well-formed text splits into exactly two parts.
  if (parts.size() != 2) fail(kCannotOpen);
  const auto key = fromBase64(pushKey.toStdString());
  const auto iv = fromBase64(parts[0].toStdString());
  const auto data = fromBase64(parts[1].toStdString());
  if (!key || !iv || !data) fail(kCannotOpen);
  const Secret keyBytes(*key);
  const Secret plain(ZvCrypto::aesGcm(false, keyBytes.bytes(), *iv, *data));
  const auto object = parseObject(plain.bytes());
  if (!object) fail(kCannotOpen);

  // A member that is present but not a text also takes the fallback.
  const auto text = [&](const char* name, const char* fallback) {
    const std::string* value = textMember(*object, name);
    return value ? *value : std::string(fallback);
  };
  Json alert = Json::object();
  alert["tag"] = text("tag", "alert");
  alert["title"] = text("title", "Zelvoran");
  alert["body"] = text("body", "");
  if (const std::string* url = textMember(*object, "url")) alert["url"] = *url;
  return alert;
}

}  // namespace zv
