// One-line summaries of messages, for reply quotes and notifications.
#include "chat_core/models.h"

namespace zv {

namespace {

// "Label", or "Label: text" when there is a text.
QString labelled(const char* label, const QString& text) {
  const QString head = QString::fromLatin1(label);
  return text.isEmpty() ? head : head + QStringLiteral(": ") + text;
}

QString dataText(const Json& data, std::string_view key) { return text(data, key).value_or(QString()); }

QString voiceLength(const std::optional<ChatMedia>& media) {
  const qint64 seconds = media ? std::max<qint64>(media->duration, 0) : 0;
  return QStringLiteral("Voice message (%1:%2)").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString ChatMessage::snippet() const {
  if (kind == u"image") return labelled("Photo", text);
  if (kind == u"voice") return voiceLength(media);
  if (kind == u"video") return labelled("Video", text);
  if (kind == u"sticker") return QStringLiteral("Sticker");
  if (kind == u"file") return QStringLiteral("Document: ") + (media ? media->name : text);
  if (kind == u"contact") return QStringLiteral("Contact: ") + dataText(data, "name");
  if (kind == u"poll") return QStringLiteral("Poll: ") + dataText(data, "q");
  if (kind == u"game") return QLatin1String(zv::text(data, "g") == QStringLiteral("bao") ? "Bao" : "Drafti");
  if (kind == u"notice") return QStringLiteral("Announcement: ") + text;
  if (kind == u"location") return labelled("Location", text);
  if (kind == u"live") return QStringLiteral("Live location");
  if (kind == u"sos") return QStringLiteral("Emergency alert");
  return text;
}

}  // namespace zv
