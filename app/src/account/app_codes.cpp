/*
 * Turns scanned or tapped text into a pay code or a sign-in token, and tests links against the
 * site's host. The pay form is tried first, so a text that carries both is read as a pay code.
 */
#include "account/app_codes.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "net/api.h"
#include "money/amounts.h"

namespace zv {
namespace {

// A query value, percent-decoded; none when the name is absent.
std::optional<QString> codeQueryValue(const QUrlQuery& query, const QString& name) {
  if (!query.hasQueryItem(name)) return std::nullopt;
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

std::optional<QUrl> parsedCode(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

QString bareHostOf(const QString& host) {
  QString lower = host.toLower();
  if (lower.startsWith(QLatin1String("www."))) lower.remove(0, 4);
  return lower;
}

}  // namespace

ZeloCode readZeloCode(const QString& text) {
  const std::optional<QUrl> url = parsedCode(text);
  if (!url) return {};
  const QUrlQuery query(*url);
  static const QRegularExpression payId(QStringLiteral("^[0-9a-f-]{36}$"));
  if (const std::optional<QString> pay = codeQueryValue(query, QStringLiteral("pay")); pay && payId.match(*pay).hasMatch()) {
    // A missing or unreadable amount gives 0, and the text still counts as a pay code.
    const std::optional<qint64> amount = parseAmount(codeQueryValue(query, QStringLiteral("a")).value_or(QString()));
    return {amount.value_or(0), *pay, std::nullopt};
  }
  const std::optional<QString> token = codeQueryValue(query, QStringLiteral("t"));
  if (token && !token->isEmpty() && url->path().endsWith(QLatin1String("/chat/link"))) return {0, std::nullopt, *token};
  return {};
}

QString siteHost(const QString& base) {
  return bareHostOf(QUrl(base.isEmpty() ? ZeloApi::defaultBase() : base).host());
}

bool onSiteHost(const QUrl& link, const QString& base) {
  const QString host = bareHostOf(link.host());
  // Two empty hosts would compare equal below, so a link without one is turned away first.
  if (host.isEmpty()) return false;
  if (host == siteHost()) return true;
  return !base.isEmpty() && host == bareHostOf(QUrl(base).host());
}

}  // namespace zv
