/*
 * Gives a message a one-line text by looking up its kind in one of two tables of small functions.
 * The full table covers every kind known here; the list table holds just the kinds that have an
 * entry of their own for the list. listPreviewOf tries the list table first and falls back to
 * previewOf, which ends in a fixed sentence for an unknown kind. The tables are built once, so the
 * functions choose the language when called, not when stored.
 */
#include "chat/previews.h"

#include <QHash>
#include <functional>

#include "net/json.h"
#include "base/lang.h"
#include "chat_core/snippet.h"

namespace zv {
namespace {

using Preview = std::function<QString(const ChatMessage&)>;

QString field(const ChatMessage& message, std::string_view key) {
  return text(message.data, key).value_or(QString());
}

QString captionOr(const ChatMessage& message, const QString& fallback) {
  return message.text.isEmpty() ? fallback : message.text;
}

// Both wordings are kept in the returned function and tr picks between them on each call, so a
// change of language shows without rebuilding the static tables.
Preview fixed(const char* english, const char* swahili) {
  return [english = QString::fromUtf8(english), swahili = QString::fromUtf8(swahili)](const ChatMessage&) {
    return zv::tr(english, swahili);
  };
}

Preview same(const char* text) { return fixed(text, text); }

// The kind's own word, from the one source the snippets use too.
QString kindWordOf(const ChatMessage& message) { return kindWord(message.kind, isSwahili()); }
// Hands out the function itself, not a word, so isSwahili is asked anew for each message.
Preview kindWordPreview() { return kindWordOf; }
// The kind's word, then ": " and a text.
QString kindPrefixed(const ChatMessage& message, const QString& rest) {
  // An empty rest would leave the text ending in ": ", so the location entry tests its text before
  // coming here.
  return kindWordOf(message) + QStringLiteral(": ") + rest;
}

// A kind added here also reaches the list, unless listPreviews has an entry for it.
const QHash<QString, Preview>& fullPreviews() {
  static const QHash<QString, Preview> table{
      {"text", [](const ChatMessage& m) { return m.text; }},
      {"system", [](const ChatMessage& m) { return m.text; }},
      {"deleted", fixed("This message was deleted", "Ujumbe huu umefutwa")},
      {"locked", fixed("Waiting for this message. It can be read once a member shares this chat's key.",
                       "Inasubiri ujumbe huu. Utasomeka mwanachama akishiriki ufunguo wa chat hii.")},
      {"image", [](const ChatMessage& m) { return captionOr(m, kindWordOf(m)); }},
      {"video", [](const ChatMessage& m) { return captionOr(m, kindWordOf(m)); }},
      {"sticker", kindWordPreview()},
      {"michango", same("Michango")},
      {"event", fixed("Event", "Tukio")},
      {"order", fixed("Order", "Oda")},
      {"debt", fixed("Debt", "Deni")},
      {"product", fixed("Item", "Bidhaa")},
      {"contact", [](const ChatMessage& m) { return kindPrefixed(m, field(m, "name")); }},
      {"poll", [](const ChatMessage& m) { return kindPrefixed(m, field(m, "q")); }},
      {"game",
       [](const ChatMessage& m) { return field(m, "g") == u"bao" ? QStringLiteral("Bao") : QStringLiteral("Drafti"); }},
      {"notice", [](const ChatMessage& m) { return kindPrefixed(m, m.text); }},
      {"viewonce",
       [](const ChatMessage& m) {
         // Anything but "video", a missing value included, counts as a photo.
         return field(m, "kind") == u"video" ? zv::tr("View once video", "Video ya kuona mara moja")
                                             : zv::tr("View once photo", "Picha ya kuona mara moja");
       }},
      {"voice", kindWordPreview()},
      {"file", [](const ChatMessage& m) { return kindPrefixed(m, m.media ? m.media->name : QString()); }},
      {"location", [](const ChatMessage& m) { return m.text.isEmpty() ? kindWordOf(m) : kindPrefixed(m, m.text); }},
      {"live", kindWordPreview()},
      {"sos", kindWordPreview()},
      {"sos_end", fixed("Safe now", "Sasa yuko salama")},
  };
  return table;
}

// Entries here hide the full ones: a video with the caption "Beach" reads "Beach" in previewOf but
// shows its kind's word here, and a poll loses its question. An image keeps its caption in both.
const QHash<QString, Preview>& listPreviews() {
  static const QHash<QString, Preview> table{
      {"image", [](const ChatMessage& m) { return captionOr(m, kindWordOf(m)); }},
      {"video", kindWordPreview()},
      {"file", fixed("File", "Faili")},
      {"location", fixed("Location", "Mahali")},
      {"live", fixed("Location", "Mahali")},
      {"sos", kindWordPreview()},
      {"michango", same("Michango")},
      {"event", fixed("Event", "Tukio")},
      {"poll", fixed("Poll", "Kura")},
      {"sticker", kindWordPreview()},
      {"contact", kindWordPreview()},
  };
  return table;
}

}  // namespace

QString previewOf(const ChatMessage& message) {
  const auto& table = fullPreviews();
  // constFind leaves the shared table untouched for an unknown kind, where a mutable operator[]
  // would insert an empty function, and calling that throws.
  if (const auto at = table.constFind(message.kind); at != table.cend()) return (*at)(message);
  return zv::tr("Open this on the Zelvoran website.", "Fungua hii kwenye tovuti ya Zelvoran.");
}

QString listPreviewOf(const ChatMessage& message) {
  const auto& table = listPreviews();
  if (const auto at = table.constFind(message.kind); at != table.cend()) return (*at)(message);
  // A "text" message has no list entry, so it comes through here and gives its own text; an
  // unknown kind gets the website sentence.
  return previewOf(message);
}

}  // namespace zv
