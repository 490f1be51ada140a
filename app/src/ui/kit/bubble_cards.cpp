/*
 * Keeps the table that says, for each message kind, which messages its card draws, what key ties a
 * card's state to its message, and how it is framed. The built-in rules come without a card:
 * registerMessageCard adds the maker and updater, and cardRuleFor gives the rule for a message.
 */
#include "ui/kit/bubble_cards.h"

#include <QHash>

#include "net/json_values.h"

namespace zv {
namespace {

// Empty when the data has no id, which makes recordCard turn the message down.
QString payloadId(const ChatMessage& m) { return valueText(m.data, "id").value_or(QString()); }
bool hasMedia(const ChatMessage& m) { return m.media.has_value(); }
bool always(const ChatMessage&) { return true; }
QString noKey(const ChatMessage&) { return {}; }
QString mediaKey(const ChatMessage& m) { return m.media ? m.media->mediaId : QString(); }

using Identity = std::function<QString(const ChatMessage&)>;

// Copies the prefix into the closure. With "vo", message 17 gets the key "vo17".
Identity prefixed(const char* prefix) {
  return [prefix = QString::fromLatin1(prefix)](const ChatMessage& m) { return prefix + m.id; };
}

MessageCardRule rule(std::function<bool(const ChatMessage&)> accepts, Identity identity, bool framed = true,
                     bool caption = false) {
  MessageCardRule made;
  made.accepts = std::move(accepts);
  made.identity = std::move(identity);
  made.framed = framed;
  made.caption = caption;
  return made;
}

// A shop, money or event record: drawn only with the record's id, keyed by it.
MessageCardRule recordCard(const char* prefix) {
  return rule([](const ChatMessage& m) { return !payloadId(m).isEmpty(); },
              [prefix = QString::fromLatin1(prefix)](const ChatMessage& m) { return prefix + payloadId(m); });
}

// Game keys take their prefix from the "g" value: message 17 becomes "bao17" for "bao" and "dr17"
// for anything else.
QString gameKey(const ChatMessage& m) {
  return (text(m.data, "g") == QStringLiteral("bao") ? QStringLiteral("bao") : QStringLiteral("dr")) + m.id;
}

QHash<QString, MessageCardRule> builtInRules() {
  return {
      {"image", rule(hasMedia, mediaKey, true, true)},
      {"voice", rule(hasMedia, mediaKey)},
      {"video", rule(hasMedia, mediaKey, true, true)},
      {"file", rule(hasMedia, mediaKey, true, true)},
      {"sticker", rule(always, mediaKey, false)},
      {"contact", rule(always, noKey)},
      {"viewonce", rule(always, prefixed("vo"))},
      {"live", rule(always, prefixed("lv"))},
      {"sos", rule(always, prefixed("lv"))},
      {"location", rule(always, noKey)},
      {"notice", rule(always, prefixed("nt"))},
      {"game", rule(always, gameKey)},
      {"poll", rule(always, [](const ChatMessage& m) { return m.id; })},
      {"debt", recordCard("db")},
      {"order", recordCard("or")},
      {"product", recordCard("pr")},
      {"event", recordCard("ev")},
      {"michango", recordCard("mc")},
  };
}

// Built on first use, so a registration made early in the start already finds the built-in rules.
QHash<QString, MessageCardRule>& rules() {
  static QHash<QString, MessageCardRule> table = builtInRules();
  return table;
}

}  // namespace

// Replaces maker and updater together: registering again without an updater removes the earlier
// one.
void registerMessageCard(const QString& kind, CardMaker make, CardUpdate update) {
  auto at = rules().find(kind);
  if (at == rules().end()) at = rules().insert(kind, rule(always, noKey));
  at->make = std::move(make);
  at->update = std::move(update);
}

// A card plugged in earlier is lost unless the new rule carries its own maker.
void registerMessageCardRule(const QString& kind, MessageCardRule rule) { rules().insert(kind, std::move(rule)); }

// The pointer leads into the table and may dangle after a later registration, so use it at once
// and don't store it. A rule can be returned without a maker, so check make before calling it.
const MessageCardRule* cardRuleFor(const ChatMessage& message) {
  const auto at = rules().constFind(message.kind);
  if (at == rules().cend() || !at->accepts || !at->accepts(message)) return nullptr;
  return &*at;
}

QStringList messageCardKinds() {
  QStringList kinds;
  for (auto at = rules().cbegin(); at != rules().cend(); ++at)
    if (at->make) kinds << at.key();
  // The hash has no fixed order, so sorting keeps the result stable.
  kinds.sort();
  return kinds;
}

}  // namespace zv
