#pragma once
// Status items: the six text backgrounds, the photo data link, the age text, the reply's quote and the
// order the viewer plays a person's items in.
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "net/json.h"

namespace zv {

// A photo bigger than this is refused when picked.
inline constexpr qint64 kStatusPhotoMax = 2'200'000;
inline constexpr int kStatusTextMax = 700;
inline constexpr int kStatusCaptionMax = 200;
// How long an item plays in the viewer.
inline constexpr int kStatusItemMs = 5000;

// A gradient from the top-left corner to the bottom-right one.
struct StatusGradient {
  QColor first, second;
  bool operator==(const StatusGradient&) const = default;
};

struct StatusBackground {
  QString text;  // sent to the server as it stands
  StatusGradient gradient;
};

// The six backgrounds of a text item, in the order the swatches show them.
const std::array<StatusBackground, 6>& statusBackgrounds();
// The gradient of a background text: its first "#rrggbb, #rrggbb" pair, else the first background's.
StatusGradient backgroundOf(const std::optional<QString>& background);

// "data:image/gif;base64,..." for bytes starting "GI" (more than 3 of them), else "data:image/jpeg;...".
QString statusPhotoLink(const QByteArray& bytes);
// The bytes of a data link ("data:image..."), or none when it is no data link or not base64.
std::optional<QByteArray> _dataImage(const std::optional<QString>& text);

// Why a picked photo is refused, from its size and first bytes (a PNG of more than 3 bytes; too big).
enum class StatusPickRefusal { None, Png, TooBig };
StatusPickRefusal statusPickRefusal(qint64 size, const QByteArray& head);

// "Just now", "5 min ago", "1 hour ago", "30 hours ago" (and the Swahili forms) from an ISO time to
// `now`; "" when the time is missing or unreadable.
QString _ago(const std::optional<QString>& text, const QDateTime& now);

// The item's words in a reply: its text, else its caption, else "photo"; cut to 57 characters and "..."
// past 60.
QString statusQuote(const Json& item);
// The message a reply sends: Replied to your status "quote": reply.
QString statusReplyText(const Json& item, const QString& reply);

// One person's items of a status list, oldest first (by `created_at` as text).
std::vector<Json> statusItemsOf(const std::vector<Json>& all, const QString& userId);
// Where the viewer starts: the oldest of one's own; else the first not yet viewed (the first when all are).
int statusStartIndex(const std::vector<Json>& items, bool mine);

// The ids of the viewer's more-menu for an item, in order.
QStringList statusMenuIds(bool mine, bool official);

// A flag of a record: true only for JSON true.
bool statusFlag(const Json& item, std::string_view key);

}  // namespace zv
