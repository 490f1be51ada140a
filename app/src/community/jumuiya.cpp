/*
 * Answers questions about community kinds and pasted invites, and turns loosely typed record
 * values into plain ones. The readers take a pointer so that the result of a member look-up can go
 * straight in, and a null pointer gives an empty value. The table of kinds is a function-local
 * static, built at first use and handed out by reference.
 */
#include "community/jumuiya.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>

#include "net/json_values.h"
#include "base/lang.h"

namespace zv {

const JumuiyaKind (&jumuiyaKinds())[6] {
  static const JumuiyaKind kinds[6] = {
      {"church", "Church", "Kanisa"},  {"mosque", "Mosque", "Msikiti"}, {"school", "School", "Shule"},
      {"saccos", "SACCOS", "SACCOS"},  {"street", "Street", "Mtaa"},    {"other", "Other", "Mengineyo"},
  };
  return kinds;
}

const JumuiyaKind& jumuiyaKindEntry(const Json* kind) {
  const auto& kinds = jumuiyaKinds();
  if (kind && kind->is_string()) {
    const std::string& key = kind->get_ref<const std::string&>();
    for (const JumuiyaKind& entry : kinds)
      if (key == entry.key) return entry;
  }
  // Index 5 is "other", so that entry has to stay last when the table changes.
  return kinds[5];
}

QString jumuiyaPeople(qint64 count) {
  if (count == 1) return zv::tr("1 person", "Mtu 1");
  const QString n = QString::number(count);
  return zv::tr(n + " people", "Watu " + n);
}

QString jumuiyaCodeFrom(const QString& text) {
  const QString trimmed = text.trimmed();
  static const QString marker = QStringLiteral("jumuiya=");
  if (!trimmed.contains(marker)) return trimmed;
  QString code;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (url.isValid()) {
    code = QUrlQuery(url).queryItemValue(QStringLiteral("jumuiya"), QUrl::FullyDecoded);
  }
  // Also reached when the text has the marker but no query part. "jumuiya=AB12&x=1" reads as a
  // bare path, so the text after the last marker is taken, "AB12&x=1", and cut at the ampersand to
  // "AB12".
  if (code.isEmpty()) {
    code = trimmed.mid(trimmed.lastIndexOf(marker) + marker.size());
    const qsizetype amp = code.indexOf(QLatin1Char('&'));
    if (amp >= 0) code.truncate(amp);
  }
  return code.trimmed();
}

namespace jumuiya {

QString _s(const Json* value) {
  if (!value || value->is_null()) return {};
  return valueText(*value).value_or(QString());
}

qint64 _i(const Json* value) {
  if (!value) return 0;
  return cutWhole(*value).value_or(0);
}

Json _l(const Json* value) {
  Json out = Json::array();
  if (!value || !value->is_array()) return out;
  for (const Json& entry : *value)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

}  // namespace jumuiya

}  // namespace zv
