// One-line summaries of messages, for reply quotes, notifications and this device's own lists, and the
// words that name a message's kind.
#include <QHash>
#include <algorithm>

#include "chat_core/snippet.h"

namespace zv {

namespace {

// The word for one message kind in both languages; kindWord returns one of the two by its flag.
struct SnippetWords {
  QString english, swahili;
};

// "Label", or "Label: text" when there is a text.
QString labelled(const QString& label, const QString& text) {
  return text.isEmpty() ? label : label + QStringLiteral(": ") + text;
}

QString dataText(const Json& data, std::string_view key) { return text(data, key).value_or(QString()); }

// Seconds are padded to two digits and minutes are not: a duration of 75 ends in "(1:15)". There
// is no hour part, so 3600 gives "(60:00)". Missing media or a negative duration counts as 0 and
// gives "(0:00)".
QString voiceLength(const QString& word, const std::optional<ChatMedia>& media) {
  const qint64 seconds = media ? std::max<qint64>(media->duration, 0) : 0;
  return word + QStringLiteral(" (%1:%2)").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The table is built on the first call and only read after that. A kind it does not hold, such as
// "text" or "game", gives an empty string.
QString kindWord(const QString& kind, bool swahili) {
  // "Document", "Contact", "Poll" and "Location" are the same in both languages.
  static const QHash<QString, SnippetWords> words = {
      {QStringLiteral("image"), {QStringLiteral("Photo"), QStringLiteral("Picha")}},
      {QStringLiteral("video"), {QStringLiteral("Video"), QStringLiteral("Video")}},
      {QStringLiteral("sticker"), {QStringLiteral("Sticker"), QStringLiteral("Sticker")}},
      {QStringLiteral("voice"), {QStringLiteral("Voice message"), QStringLiteral("Ujumbe wa sauti")}},
      {QStringLiteral("file"), {QStringLiteral("Document"), QStringLiteral("Document")}},
      {QStringLiteral("contact"), {QStringLiteral("Contact"), QStringLiteral("Contact")}},
      {QStringLiteral("poll"), {QStringLiteral("Poll"), QStringLiteral("Poll")}},
      {QStringLiteral("notice"), {QStringLiteral("Announcement"), QStringLiteral("Tangazo")}},
      {QStringLiteral("location"), {QStringLiteral("Location"), QStringLiteral("Location")}},
      {QStringLiteral("live"), {QStringLiteral("Live location"), QStringLiteral("Mahali moja kwa moja")}},
      {QStringLiteral("sos"), {QStringLiteral("Emergency alert"), QStringLiteral("Taarifa ya dharura")}},
  };
  const auto at = words.constFind(kind);
  if (at == words.cend()) return {};
  return swahili ? at->swahili : at->english;
}

// The word is empty for kinds without an entry in kindWord, so a branch that uses it must be for a
// kind in that table.
QString snippetIn(const ChatMessage& m, bool swahili) {
  const QString& kind = m.kind;
  const QString word = kindWord(kind, swahili);
  if (kind == u"image" || kind == u"video" || kind == u"location") return labelled(word, m.text);
  if (kind == u"voice") return voiceLength(word, m.media);
  if (kind == u"sticker" || kind == u"live" || kind == u"sos") return word;
  // The name comes from the media when there is one, else the text stands in for it. The colon is
  // written even when the name is empty, unlike in labelled.
  if (kind == u"file") return word + QStringLiteral(": ") + (m.media ? m.media->name : m.text);
  if (kind == u"contact") return word + QStringLiteral(": ") + dataText(m.data, "name");
  if (kind == u"poll") return word + QStringLiteral(": ") + dataText(m.data, "q");
  // A missing or unknown "g" reads as "Drafti", in both languages.
  if (kind == u"game") return QLatin1String(text(m.data, "g") == QStringLiteral("bao") ? "Bao" : "Drafti");
  if (kind == u"notice") return word + QStringLiteral(": ") + m.text;
  // Plain text ends here, as does any kind without a branch above.
  return m.text;
}

// Fixed to English; a caller that needs Swahili calls snippetIn itself.
QString ChatMessage::snippet() const { return snippetIn(*this, false); }

}  // namespace zv
