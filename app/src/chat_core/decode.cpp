#include "chat_core/decode.h"

#include <QRegularExpression>

#include "chat_core/payload.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// Record types whose body is a record of their own, shown as a card.
bool isSideRecord(const QString& type) {
  return type == u"michango" || type == u"event" || type == u"order" || type == u"debt";
}

// Record types that speak in the app's voice: the server's own lines (calls, membership) and its cards.
bool isServerVoice(const QString& type) { return type == u"system" || isSideRecord(type); }

// Whether the record carries what a member's `send` leaves on it, and the server's own lines and cards
// never carry: the client id of the request that sent it.
bool sentByMember(const Json& record) { return !valueText(record, "client_id").value_or(QString()).isEmpty(); }

// The `id` of a side record's body: a JSON object, or a JSON text of one.
QString sideRecordId(const Json& record) {
  const Json* body = member(record, "body");
  if (!body) return {};
  if (body->is_object()) return valueText(*body, "id").value_or(QString());
  if (!body->is_string()) return {};
  const std::optional<Json> object = parseJson(QByteArray::fromStdString(body->get<std::string>()));
  return object ? valueText(*object, "id").value_or(QString()) : QString();
}

int envelopeVersion(const QString& body) {
  try {
    return ZvCrypto::keyVersionOf(body);
  } catch (const ZvCryptoException&) {
    return 0;
  }
}

// The kinds that change side tables instead of showing a message.
bool isHiddenUpdate(const Json& payload) {
  const QString kind = text(payload, "t").value_or(QString());
  return kind == u"react" || kind == u"vote" || kind == u"ack" || kind == u"move";
}

// The sender a sealed body names: `legacy`'s when the record has it. A `legacy` sender other than the
// record's own sender would show one person's words under another's name: none then.
std::optional<QString> sealedSender(const Json& record, const Json* legacy) {
  const QString sender = valueText(record, "sender_id").value_or(QString());
  if (!legacy) return sender;
  const std::optional<QString> named = valueText(*legacy, "sender");
  if (named && *named != sender) return std::nullopt;
  return sender;
}

// The payload inside the record's body, or none when it cannot be had. `unsealed` is set for a plain
// body in a conversation that this device knows as end-to-end, but whose record now says otherwise.
std::optional<Json> openBody(const ChatThread& thread, const Json& record, ChatKeys& keys,
                             const QByteArray& privateScalar, int& keyVersion, bool& unsealed) {
  const QString body = text(record, "body").value_or(QString());
  try {
    if (!thread.sealedHere()) return ZvCrypto::decodePlain(body);
    keyVersion = envelopeVersion(body);
    // A body sealed under another conversation or sender says so in `legacy`.
    const Json* legacy = member(record, "legacy");
    if (legacy && !legacy->is_object()) return std::nullopt;
    const std::optional<QString> sender = sealedSender(record, legacy);
    if (!sender) return std::nullopt;
    const QString conversation = legacy ? valueText(*legacy, "conv").value_or(thread.id()) : thread.id();
    try {
      const QByteArray key = keys.key(thread, keyVersion, privateScalar);
      return ZvCrypto::decryptMessage(key, conversation, *sender, body);
    } catch (const std::exception&) {
      if (!thread.e2eDropped() || legacy) throw;
    }
    // A sealed body that did not open is no plain message.
    std::optional<Json> plain = ZvCrypto::decodePlain(body);
    if (member(*plain, "ct")) return std::nullopt;
    keyVersion = 0;
    unsealed = true;
    return plain;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QDateTime storedAt(const Json& record) {
  const std::optional<QString> created = text(record, "created_at");
  const std::optional<QDateTime> time = created ? parseIso(*created) : std::nullopt;
  return time ? time->toLocalTime() : QDateTime::fromSecsSinceEpoch(0);
}

// What every message takes from its record.
void stamp(ChatMessage& message, const ChatThread& thread, const Json& record, const QString& id) {
  message.id = id;
  message.conversationId = thread.id();
  message.senderId = valueText(record, "sender_id");
  message.senderName = text(record, "sender_name");
  message.clientId = valueText(record, "client_id");
  message.edited = isTrue(record, "edited");
  message.time = storedAt(record);
}

}  // namespace

std::optional<ChatMessage> decodeMessage(ChatThread& thread, const Json& record, ChatKeys& keys,
                                         const QByteArray& privateScalar) {
  return decodeMessage(thread, record, keys, privateScalar, isSwahili());
}

std::optional<ChatMessage> decodeMessage(ChatThread& thread, const Json& record, ChatKeys& keys,
                                         const QByteArray& privateScalar, bool swahili) {
  const std::optional<QString> id = text(record, "id");
  const QString type = text(record, "type").value_or(QString());
  if (!id || type == u"vote-deleted") return std::nullopt;
  ChatMessage message;
  // A member's record dressed as the server's line or card is that member's message, which this app
  // does not show: never a notice or a card.
  const bool forged = isServerVoice(type) && sentByMember(record);
  if (forged) {
    message.kind = QStringLiteral("unsupported");
  } else if (type == u"deleted" || type == u"system") {
    message.kind = type;
    if (type == u"system") message.text = callLine(text(record, "body").value_or(QString()), swahili);
  } else if (isSideRecord(type)) {
    message.kind = type;
    message.data = Json{{"id", sideRecordId(record)}};
  } else {
    int keyVersion = 0;
    bool unsealed = false;
    const std::optional<Json> payload = openBody(thread, record, keys, privateScalar, keyVersion, unsealed);
    if (!payload) {
      message.kind = QStringLiteral("locked");
    } else if (unsealed && isHiddenUpdate(*payload)) {
      // A plain reaction, vote or move would speak for a member whose seal it lacks.
      return std::nullopt;
    } else if (!payload::read({thread, record, *id, keyVersion}, *payload, message)) {
      return std::nullopt;
    }
    message.unsealed = unsealed;
  }
  stamp(message, thread, record, *id);
  if (isSideRecord(type) && !forged) message.edited = false;
  return message;
}

QString callLine(const QString& line) { return callLine(line, isSwahili()); }

QString callLine(const QString& line, bool swahili) {
  if (!swahili) return line;
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(Missed )?(Voice|Video|voice|video) call( declined| · .+)?\z)"));
  const QRegularExpressionMatch match = pattern.match(line);
  if (!match.hasMatch()) return line;
  const QString call = match.captured(2).compare(u"video", Qt::CaseInsensitive) == 0 ? QStringLiteral("Simu ya video")
                                                                                    : QStringLiteral("Simu ya sauti");
  const QString ending = match.captured(3);
  if (!match.captured(1).isEmpty()) return call + QStringLiteral(" uliyokosa");
  if (ending == u" declined") return call + QStringLiteral(" imekataliwa");
  return call + ending;
}

}  // namespace zv
