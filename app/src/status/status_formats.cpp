/*
 * Holds the rules for status items apart from any widget: converting backgrounds and photos to and
 * from the text that is sent, checking a picked file, and wording ages and replies. For the
 * viewer, statusItemsOf picks and orders one person's items, and statusStartIndex then chooses a
 * position in that same list. The functions keep no changing state, as the only statics are a
 * constant table and a compiled pattern. Missing or mistyped fields fall back to empty text, false
 * or a default instead of failing.
 */
#include "status/status_formats.h"

#include <QRegularExpression>
#include <algorithm>

#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"

namespace zv {
namespace {

StatusGradient statusGradientOf(QRgb first, QRgb second) { return {QColor::fromRgb(first), QColor::fromRgb(second)}; }

QString statusTextOf(const Json& item, std::string_view key) { return text(item, key).value_or(QString()); }

}  // namespace

// Each text and its gradient must name the same two colours: the text is what gets sent, and
// backgroundOf reads the colours back out of such a text. The first entry is also the fallback for
// a text without a colour pair.
const std::array<StatusBackground, 6>& statusBackgrounds() {
  static const std::array<StatusBackground, 6> table{{
      {QStringLiteral("linear-gradient(135deg, #7c5cff, #a855f7)"), statusGradientOf(0xFF7C5CFF, 0xFFA855F7)},
      {QStringLiteral("linear-gradient(135deg, #f472b6, #e11d74)"), statusGradientOf(0xFFF472B6, 0xFFE11D74)},
      {QStringLiteral("linear-gradient(135deg, #22d3ee, #0284c7)"), statusGradientOf(0xFF22D3EE, 0xFF0284C7)},
      {QStringLiteral("linear-gradient(135deg, #34d399, #059669)"), statusGradientOf(0xFF34D399, 0xFF059669)},
      {QStringLiteral("linear-gradient(135deg, #FFD34E, #FF9F1C)"), statusGradientOf(0xFFFFD34E, 0xFFFF9F1C)},
      {QStringLiteral("linear-gradient(135deg, #334155, #0f172a)"), statusGradientOf(0xFF334155, 0xFF0F172A)},
  }};
  return table;
}

StatusGradient backgroundOf(const std::optional<QString>& background) {
  static const QRegularExpression pair(QStringLiteral(R"(#([0-9a-fA-F]{6}),\s*#([0-9a-fA-F]{6}))"));
  const QRegularExpressionMatch match = pair.match(background.value_or(QString()));
  if (!match.hasMatch()) return statusBackgrounds()[0].gradient;
  // The six hex digits carry no alpha, so full opacity is added: "#7c5cff" becomes 0xFF7C5CFF. The
  // pattern admits only hex digits, so the conversion cannot fail.
  return statusGradientOf(0xFF000000u | match.captured(1).toUInt(nullptr, 16),
                          0xFF000000u | match.captured(2).toUInt(nullptr, 16));
}

QString statusPhotoLink(const QByteArray& bytes) {
  // The size test comes first and keeps the two index reads within the array. Bytes not recognised
  // as GIF are labelled jpeg without a further look.
  const bool gif = bytes.size() > 3 && bytes[0] == 'G' && bytes[1] == 'I';
  return QStringLiteral("data:image/") + (gif ? QStringLiteral("gif") : QStringLiteral("jpeg")) +
         QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> _dataImage(const std::optional<QString>& text) {
  if (!text || !text->startsWith(QLatin1String("data:image"))) return std::nullopt;
  const qsizetype comma = text->indexOf(QLatin1Char(','));
  if (comma < 0) return std::nullopt;
  // Decoding stops at the first invalid character instead of skipping it, so damaged data gives
  // none and not a garbled picture. The part before the comma is not examined beyond its
  // "data:image" start.
  auto decoded = QByteArray::fromBase64Encoding(QStringView(*text).mid(comma + 1).toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The PNG test comes before the size test, so a PNG over the limit is reported as Png. The size is
// that of the whole file while head needs only its first two bytes. A file of exactly
// kStatusPhotoMax bytes is accepted.
StatusPickRefusal statusPickRefusal(qint64 size, const QByteArray& head) {
  if (size > 3 && head.size() >= 2 && quint8(head[0]) == 0x89 && quint8(head[1]) == 0x50) return StatusPickRefusal::Png;
  if (size > kStatusPhotoMax) return StatusPickRefusal::TooBig;
  return StatusPickRefusal::None;
}

QString _ago(const std::optional<QString>& text, const QDateTime& now) {
  if (!text) return {};
  const std::optional<QDateTime> at = parseIso(*text);
  if (!at || !at->isValid()) return {};
  // Integer division drops the remainder: 59 seconds is 0 minutes and reads "Just now", and 119
  // minutes is 1 hour. A time ahead of now gives a value below 1, so it reads "Just now" as well.
  const qint64 minutes = at->toLocalTime().secsTo(now) / 60;
  if (minutes < 1) return zv::tr("Just now", "Sasa hivi");
  if (minutes < 60)
    return zv::tr(QString::number(minutes) + QStringLiteral(" min ago"),
                  QStringLiteral("Dakika ") + QString::number(minutes) + QStringLiteral(" zilizopita"));
  const qint64 hours = minutes / 60;
  return zv::tr(hours == 1 ? QStringLiteral("1 hour ago") : QString::number(hours) + QStringLiteral(" hours ago"),
                QStringLiteral("Saa ") + QString::number(hours) + QStringLiteral(" zilizopita"));
}

QString statusQuote(const Json& item) {
  QString quote = statusTextOf(item, "text");
  if (quote.isEmpty()) quote = statusTextOf(item, "caption");
  if (quote.isEmpty()) quote = QStringLiteral("photo");
  // Lengths are counted in code points, not UTF-16 units, so a character stored as a surrogate
  // pair is not split. 60 stay whole; 61 are cut to 57 plus three dots, which makes 60 again.
  if (countCodePoints(quote) > 60) quote = cutCodePoints(quote, 57) + QStringLiteral("...");
  return quote;
}

QString statusReplyText(const Json& item, const QString& reply) {
  return QStringLiteral("Replied to your status \"") + statusQuote(item) + QStringLiteral("\": ") + reply.trimmed();
}

std::vector<Json> statusItemsOf(const std::vector<Json>& all, const QString& userId) {
  std::vector<Json> items;
  for (const Json& record : all)
    if (record.is_object() && valueText(record, "user_id") == userId) items.push_back(record);
  // The times are compared as text, which follows real time only while they share one format and
  // offset. An item without a time sorts first, and the stable sort leaves equal times in list
  // order.
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    return statusTextOf(a, "created_at") < statusTextOf(b, "created_at");
  });
  return items;
}

// An empty list also gives 0, so callers must check that there is an item before using the index.
int statusStartIndex(const std::vector<Json>& items, bool mine) {
  if (mine) return 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!statusFlag(items[i], "viewed")) return int(i);
  return 0;
}

// One's own item gives save and delete; another person's gives save, reshare, reply and report,
// with report left out for an official account.
QStringList statusMenuIds(bool mine, bool official) {
  QStringList ids{QStringLiteral("save")};
  if (!mine) ids << QStringLiteral("reshare") << QStringLiteral("reply");
  if (mine) ids << QStringLiteral("delete");
  if (!mine && !official) ids << QStringLiteral("report");
  return ids;
}

// The number 1 and the text "true" count as false. The object check comes first so that a record
// of another type gives false as well.
bool statusFlag(const Json& item, std::string_view key) {
  if (!item.is_object()) return false;
  const auto found = item.find(key);
  return found != item.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace zv
