// The chat payload of every kind: what a message shows, and the hidden updates of the side tables.
#include "chat_core/payload.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>

#include "net/json_values.h"
#include "chat/links.h"
#include "base/text_cut.h"

namespace zv::payload {

namespace {

// Entries past the first 50 are not looked at. One that cannot be read still uses up its place in
// the count, so fewer than 50 ids may be kept.
constexpr qsizetype kMentionsMax = 50;
constexpr qsizetype kPollOptionsMax = 10;
constexpr qsizetype kReactionMax = 16;  // code points: the longest emoji sequences fit
// A path names squares 0 to 63 and has 2 to 20 of them, its start included; a resignation needs
// none.
constexpr int kPathMin = 2;
constexpr int kPathMax = 20;
constexpr int kSquares = 64;

using Reader = bool (*)(const Context&, const Json&, ChatMessage&);

QString payloadText(const Json& object, std::string_view key) { return valueText(object, key).value_or(QString()); }

// 1 or true.
bool isOne(const Json& object, std::string_view key) {
  return isTrue(object, key) || wholeNumber(object, key) == 1;
}

// The label stands in only when no caption text is found; a caption that is found wins without a
// test for emptiness.
QString captionOrLabel(const Json& p) {
  if (auto caption = text(p, "caption")) return *caption;
  return text(p, "label").value_or(QString());
}

bool isMediaKind(const QString& kind) {
  return kind == u"image" || kind == u"voice" || kind == u"video" || kind == u"file" || kind == u"sticker";
}

// Missing and negative values both become 0, which ChatMedia takes as "unknown".
qint64 wholeOrZero(const Json& p, std::string_view key) { return std::max<qint64>(cutWhole(p, key).value_or(0), 0); }

// None for a kind without attachments or a payload without a media id; the message itself is still
// kept. The key version comes from the carrying message, not from the payload.
std::optional<ChatMedia> mediaOf(const Json& p, const QString& kind, int keyVersion) {
  if (!isMediaKind(kind)) return std::nullopt;
  std::optional<QString> id = valueText(p, "media");
  if (!id) return std::nullopt;
  ChatMedia media;
  media.mediaId = std::move(*id);
  media.iv = text(p, "iv");
  media.mime = text(p, "mime").value_or(QString());
  media.keyVersion = keyVersion;
  media.duration = wholeOrZero(p, "duration");
  media.size = wholeOrZero(p, "size");
  media.name = cutCodePoints(valueText(p, "name").value_or(QStringLiteral("File")), 200);
  return media;
}

// Without an object under "r" the reply fields stay unset. Each field is read on its own, so a
// quote may be partly filled.
void readQuote(const Json& p, ChatMessage& m) {
  const Json* r = member(p, "r");
  if (!r || !r->is_object()) return;
  m.replyName = text(*r, "n");
  m.replySnippet = text(*r, "x");
  m.replyId = valueText(*r, "id");
  m.replySender = valueText(*r, "s");
  m.replyKind = text(*r, "t");
}

bool readText(const Context&, const Json& p, ChatMessage& m) {
  m.text = payloadText(p, "text");
  if (const Json* wire = member(p, "lp")) {
    // The preview is checked against the message text, so `m.text` must be set before this. A
    // refused preview leaves no "lp" at all.
    if (auto preview = cleanLinkPreview(*wire, m.text)) m.data["lp"] = std::move(*preview);
  }
  if (const Json* mentions = member(p, "mn"); mentions && mentions->is_array()) {
    Json ids = Json::array();
    for (std::size_t i = 0; i < mentions->size() && i < kMentionsMax; ++i) {
      if (auto id = valueText((*mentions)[i])) ids.push_back(*id);
    }
    // Set even when no id could be read: an empty list means the payload had a mention list, a
    // missing key that it had none.
    m.data["mn"] = std::move(ids);
  }
  return true;
}

bool readCaptioned(const Context&, const Json& p, ChatMessage& m) {
  m.text = captionOrLabel(p);
  return true;
}

bool readSticker(const Context&, const Json& p, ChatMessage& m) {
  if (auto id = valueText(p, "id")) m.data["id"] = *id;
  return true;
}

bool readContact(const Context&, const Json& p, ChatMessage& m) {
  m.data["name"] = cutCodePoints(payloadText(p, "name"), 120);
  m.data["phone"] = cutCodePoints(payloadText(p, "phone"), 20);
  return true;
}

bool readLocation(const Context&, const Json& p, ChatMessage& m) {
  const std::optional<double> lat = number(p, "lat");
  const std::optional<double> lng = number(p, "lng");
  // The pair stands or falls together: latitude 95 with longitude 39 gives null for both, though
  // the longitude alone is in range. A NaN fails the comparisons too.
  const bool onEarth = lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180;
  m.text = cutCodePoints(payloadText(p, "label"), 120);
  // The payload's own JSON value is kept, not the double read for the check. `member` finds it
  // here because `number` has just read the same key.
  m.data["lat"] = onEarth ? *member(p, "lat") : Json(nullptr);
  m.data["lng"] = onEarth ? *member(p, "lng") : Json(nullptr);
  m.data["acc"] = cutWhole(p, "acc").value_or(0);
  return true;
}

bool readLive(const Context& c, const Json& p, ChatMessage& m) {
  // The result can be ignored, as readLocation returns true for every input; bad coordinates show
  // up as nulls in the data.
  readLocation(c, p, m);
  m.data["until"] = payloadText(p, "until");
  m.data["id"] = payloadText(p, "id");
  return true;
}

bool readPoll(const Context&, const Json& p, ChatMessage& m) {
  Json options = Json::array();
  if (const Json* given = member(p, "o"); given && given->is_array()) {
    // An option that cannot be read becomes "" instead of being skipped, because votes name
    // options by index: with an unreadable second option, the third must still be index 2.
    for (std::size_t i = 0; i < given->size() && i < kPollOptionsMax; ++i)
      options.push_back(valueText((*given)[i]).value_or(QString()));
  }
  m.data["q"] = payloadText(p, "q");
  m.data["o"] = std::move(options);
  m.data["m"] = isTrue(p, "m");
  return true;
}

bool readProduct(const Context&, const Json& p, ChatMessage& m) {
  m.data["id"] = payloadText(p, "id");
  return true;
}

bool readNotice(const Context&, const Json& p, ChatMessage& m) {
  m.text = cutCodePoints(payloadText(p, "text"), 4000);
  return true;
}

bool readGame(const Context&, const Json& p, ChatMessage& m) {
  const std::optional<QString> game = text(p, "g");
  if (game == QStringLiteral("drafti") || game == QStringLiteral("bao")) {
    m.data["g"] = *game;
  } else {
    // An unknown game falls back to a text message. This holds because `read` sets the kind before
    // it calls the reader and does not set it again, except for view-once messages, which skip the
    // readers.
    m.kind = QStringLiteral("text");
  }
  return true;
}

bool readNothing(const Context&, const Json&, ChatMessage&) { return true; }

// The sender of a hidden update and the message it is about; none when either is missing.
std::optional<std::pair<QString, QString>> aboutWhom(const Context& c, const Json& p, std::string_view target) {
  // The sender is taken from the record around the payload, never from the payload, so an update
  // cannot name someone else as its author.
  std::optional<QString> sender = valueText(c.record, "sender_id");
  std::optional<QString> subject = valueText(p, target);
  if (!sender || !subject) return std::nullopt;
  return std::pair{std::move(*sender), std::move(*subject)};
}

// Each user has one reaction per message: a new one replaces the old, and a missing "e" stores "",
// which counts as withdrawn. Returns false, as the other side-table readers do, so no message is
// shown.
bool readReact(const Context& c, const Json& p, ChatMessage&) {
  const auto who = aboutWhom(c, p, "m");
  if (!who) return false;
  const auto& [sender, messageId] = *who;
  c.thread.reactions[messageId].set(sender, cutCodePoints(text(p, "e").value_or(QString()), kReactionMax));
  // An update without a name must not wipe the one already known.
  if (auto name = text(c.record, "sender_name"); name && !name->isEmpty()) c.thread.reactorNames.insert(sender, *name);
  return false;
}

// The new choice replaces the user's earlier one whole, so an empty or missing list takes the vote
// back.
bool readVote(const Context& c, const Json& p, ChatMessage&) {
  const auto who = aboutWhom(c, p, "poll");
  if (!who) return false;
  std::vector<int> chosen;
  if (const Json* given = member(p, "c"); given && given->is_array()) {
    for (const Json& option : *given) {
      const std::optional<qint64> index = cutWhole(option);
      // The range is tested before the cast, so a huge number is skipped and cannot wrap round to
      // another option.
      if (index && *index >= INT_MIN && *index <= INT_MAX) chosen.push_back(static_cast<int>(*index));
    }
  }
  c.thread.votes[who->second].insert(who->first, std::move(chosen));
  return false;
}

bool readAck(const Context& c, const Json& p, ChatMessage&) {
  // A set holds the users, so a repeated acknowledgement changes nothing.
  if (const auto who = aboutWhom(c, p, "m")) c.thread.acks[who->second].insert(who->first);
  return false;
}

bool readMove(const Context& c, const Json& p, ChatMessage&) {
  DraftiCandidate move;
  bool dropped = false;
  if (const Json* squares = member(p, "p"); squares && squares->is_array()) {
    for (const Json& square : *squares) {
      const std::optional<qint64> at = wholeNumber(square);
      if (at && *at >= 0 && *at < kSquares) {
        move.path.push_back(static_cast<int>(*at));
      } else {
        // One bad square spoils the whole path. Without this flag [12, 99, 26] would shrink to
        // [12, 26], pass the length check and be replayed as a move nobody made.
        dropped = true;
      }
    }
  }
  move.resign = isOne(p, "r");
  const std::optional<qint64> n = wholeNumber(p, "n");
  const auto who = aboutWhom(c, p, "g");
  const int pathSize = static_cast<int>(move.path.size());
  const bool pathOk = move.resign || (pathSize >= kPathMin && pathSize <= kPathMax && !dropped);
  // All checks come before anything is stored, so a refused move leaves the thread untouched. A
  // resignation passes whatever its path holds.
  if (!who || !n || *n < 0 || *n >= game_replay::kMoveNumbers || !pathOk) return false;
  if (move.resign) move.path.clear();
  move.senderId = who->first.toStdString();
  move.n = static_cast<int>(*n);
  // The record's id gives the move its place in replay order and lets it settle a pending copy
  // with the same sender and number.
  c.thread.keepMove(who->second, std::move(move), c.recordId);
  return false;
}

// Kinds that only the server or this app make: server lines ("system", which also carries the call
// lines), the server's Michango, event, order and debt cards, deletions, messages that could not be
// opened and view-once messages. A member's payload that claims one is no such line: it is read as a
// kind this app does not show, so it is drawn as that member's message saying so, never in the app's
// own voice.
bool isAppOnly(const QString& kind) {
  return kind == u"system" || kind == u"deleted" || kind == u"locked" || kind == u"viewonce" ||
         kind == u"michango" || kind == u"event" || kind == u"order" || kind == u"debt";
}

Reader readerOf(const QString& kind) {
  static const QHash<QString, Reader> readers = {
      {QStringLiteral("text"), readText},         {QStringLiteral("image"), readCaptioned},
      {QStringLiteral("voice"), readCaptioned},   {QStringLiteral("video"), readCaptioned},
      {QStringLiteral("file"), readCaptioned},    {QStringLiteral("sticker"), readSticker},
      {QStringLiteral("contact"), readContact},   {QStringLiteral("location"), readLocation},
      {QStringLiteral("live"), readLive},         {QStringLiteral("sos"), readLive},
      {QStringLiteral("sos_end"), readNothing},   {QStringLiteral("poll"), readPoll},
      {QStringLiteral("product"), readProduct},   {QStringLiteral("notice"), readNotice},
      {QStringLiteral("game"), readGame},         {QStringLiteral("react"), readReact},
      {QStringLiteral("vote"), readVote},         {QStringLiteral("ack"), readAck},
      {QStringLiteral("move"), readMove},
  };
  // A kind missing from the table is read for its caption or label, so a newer kind can still show
  // some text.
  return readers.value(kind, readCaptioned);
}

}  // namespace

// True when the message is to be shown. False for hidden updates, whether stored or ignored;
// `message` is then partly filled and should be dropped.
bool read(const Context& context, const Json& payload, ChatMessage& message) {
  const QString kind = text(payload, "t").value_or(QStringLiteral("text"));
  if (isAppOnly(kind)) {
    // Returns before the text, media, quote and forwarded flag are read, so nothing else from such
    // a payload reaches the message.
    message.kind = QStringLiteral("unsupported");
    return true;
  }
  message.kind = kind;
  // The reader is skipped for view-once messages: no caption or text gets into the message, only
  // the kind and whether the record says it was opened. A hidden kind marked this way changes no
  // side table either.
  const bool viewOnce = wholeNumber(payload, "vo") == 1;
  if (viewOnce) {
    message.data = Json{{"kind", kind}, {"opened", isTrue(context.record, "opened")}};
  } else if (!readerOf(kind)(context, payload, message)) {
    return false;
  }
  // Takes the payload's kind, not `message.kind`, which a reader may have changed. View-once
  // messages get their media here too.
  message.media = mediaOf(payload, kind, context.keyVersion);
  if (viewOnce) message.kind = QStringLiteral("viewonce");
  message.forwarded = isOne(payload, "fw");
  readQuote(payload, message);
  return true;
}

}  // namespace zv::payload
