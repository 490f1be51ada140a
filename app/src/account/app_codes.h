#pragma once
// The app's own codes, read from QR codes and tapped links: pay codes (a payee and maybe an amount) and
// computer sign-in tokens; and the test for the site's host. Pure functions, no server call.
#include <QString>
#include <optional>

class QUrl;

namespace zv {

// What a code says: a pay code (`pay`, with the amount 0 or 1 to 999,999,999) or a sign-in token (`t`).
// At most one of the two is set; with neither the text is no code at all.
struct ZeloCode {
  qint64 amount = 0;
  std::optional<QString> pay;
  std::optional<QString> t;

  bool empty() const { return !pay && !t; }
};

// Reads a pay code ("?pay=" a 36-character id of 0-9, a-f and "-", "&a=" an amount) or a sign-in token
// (a path ending "/chat/link" with "?t="), whatever the scheme and host. Never fails.
ZeloCode readZeloCode(const QString& text);

// The host of a server address (`base`; the build's when empty), in lower case and without one leading
// "www.": the site host.
QString siteHost(const QString& base = {});
// The link's host, lower-cased and without one leading "www.", is the site host or the host of `base`
// by the same rule. A link without a host is never the site's.
bool onSiteHost(const QUrl& link, const QString& base = {});

}  // namespace zv
