/*
 * Parses the address once and tries two meanings in order: a `pay` value that passes the id check
 * wins and returns at once, and only without one are the path and `t` looked at, so a result holds
 * at most one code.
 */
#include "zelo_code.h"

#include <QUrl>
#include <QUrlQuery>

namespace zv {
namespace {

bool isPayeeId(const QString& id) {
  if (id.size() != 36) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || u == '-')) return false;
  }
  return true;
}

qint64 amountOf(QString text) {
  text.remove(QLatin1Char(' ')).remove(QLatin1Char(',')).remove(QLatin1Char('.'));
  // Nine digits always fit, so toLongLong cannot overflow; "25.000" arrives here as 25000.
  if (text.isEmpty() || text.size() > 9) return 0;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
  return text.toLongLong();
}

}  // namespace

ZeloCode readZeloCode(const QString& text) {
  ZeloCode code;
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return code;
  const QUrlQuery query(url);
  const QString pay = query.queryItemValue(QStringLiteral("pay"), QUrl::FullyDecoded);
  if (isPayeeId(pay)) {
    code.pay = pay;
    code.amount = amountOf(query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded));
    return code;
  }
  const QString token = query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded);
  if (url.path().endsWith(QLatin1String("/chat/link")) && !token.isEmpty()) code.t = token;
  return code;
}

}  // namespace zv
