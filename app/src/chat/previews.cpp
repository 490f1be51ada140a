#include "chat/previews.h"

#include <QHash>
#include <functional>

#include "net/json.h"
#include "base/lang.h"

namespace zv {
namespace {

using Preview = std::function<QString(const ChatMessage&)>;

QString field(const ChatMessage& message, std::string_view key) {
  return text(message.data, key).value_or(QString());
}

QString captionOr(const ChatMessage& message, const QString& fallback) {
  return message.text.isEmpty() ? fallback : message.text;
}

Preview fixed(const char* english, const char* swahili) {
  return [english = QString::fromUtf8(english), swahili = QString::fromUtf8(swahili)](const ChatMessage&) {
    return zv::tr(english, swahili);
  };
}

Preview same(const char* text) { return fixed(text, text); }

const QHash<QString, Preview>& fullPreviews() {
  static const QHash<QString, Preview> table{
      {"text", [](const ChatMessage& m) { return m.text; }},
      {"system", [](const ChatMessage& m) { return m.text; }},
      {"deleted", fixed("This message was deleted", "Ujumbe huu umefutwa")},
      {"locked", fixed("Waiting for this message. It can be read once a member shares this chat's key.",
                       "Inasubiri ujumbe huu. Utasomeka mwanachama akishiriki ufunguo wa chat hii.")},
      {"image", [](const ChatMessage& m) { return captionOr(m, zv::tr("Photo", "Picha")); }},
      {"video", [](const ChatMessage& m) { return captionOr(m, QStringLiteral("Video")); }},
      {"sticker", same("Sticker")},
      {"michango", same("Michango")},
      {"event", fixed("Event", "Tukio")},
      {"order", fixed("Order", "Oda")},
      {"debt", fixed("Debt", "Deni")},
      {"product", fixed("Item", "Bidhaa")},
      {"contact", [](const ChatMessage& m) { return QStringLiteral("Contact: ") + field(m, "name"); }},
      {"poll", [](const ChatMessage& m) { return QStringLiteral("Poll: ") + field(m, "q"); }},
      {"game",
       [](const ChatMessage& m) { return field(m, "g") == u"bao" ? QStringLiteral("Bao") : QStringLiteral("Drafti"); }},
      {"notice", [](const ChatMessage& m) { return zv::tr("Announcement: ", "Tangazo: ") + m.text; }},
      {"viewonce",
       [](const ChatMessage& m) {
         return field(m, "kind") == u"video" ? zv::tr("View once video", "Video ya kuona mara moja")
                                             : zv::tr("View once photo", "Picha ya kuona mara moja");
       }},
      {"voice", fixed("Voice message", "Ujumbe wa sauti")},
      {"file",
       [](const ChatMessage& m) { return QStringLiteral("Document: ") + (m.media ? m.media->name : QString()); }},
      {"location",
       [](const ChatMessage& m) { return m.text.isEmpty() ? QStringLiteral("Location") : "Location: " + m.text; }},
      {"live", fixed("Live location", "Mahali moja kwa moja")},
      {"sos", fixed("Emergency alert", "Taarifa ya dharura")},
      {"sos_end", fixed("Safe now", "Sasa yuko salama")},
  };
  return table;
}

const QHash<QString, Preview>& listPreviews() {
  static const QHash<QString, Preview> table{
      {"image", [](const ChatMessage& m) { return captionOr(m, zv::tr("Photo", "Picha")); }},
      {"video", same("Video")},
      {"file", fixed("File", "Faili")},
      {"location", fixed("Location", "Mahali")},
      {"live", fixed("Location", "Mahali")},
      {"sos", fixed("Emergency alert", "Taarifa ya dharura")},
      {"michango", same("Michango")},
      {"event", fixed("Event", "Tukio")},
      {"poll", fixed("Poll", "Kura")},
      {"sticker", same("Sticker")},
      {"contact", same("Contact")},
  };
  return table;
}

}  // namespace

QString previewOf(const ChatMessage& message) {
  const auto& table = fullPreviews();
  if (const auto at = table.constFind(message.kind); at != table.cend()) return (*at)(message);
  return zv::tr("Open this on the Zelvoran website.", "Fungua hii kwenye tovuti ya Zelvoran.");
}

QString listPreviewOf(const ChatMessage& message) {
  const auto& table = listPreviews();
  if (const auto at = table.constFind(message.kind); at != table.cend()) return (*at)(message);
  return previewOf(message);
}

}  // namespace zv
