/*
 * Decides whether an incoming text in a direct chat deserves a warning, and remembers which people
 * the user trusts. shieldWarning first drops trusted senders, then looks for requests for codes,
 * and tries the wider trick patterns only when shieldNew accepts the chat. Trust comes from the
 * account and thread data or from ShieldTrust's process-wide map, which is saved as one setting
 * and reported to the server in the background. loadShieldTrust must finish before shieldTrust is
 * used, since each save replaces the stored setting with the map in memory.
 */
#include "account/scam_shield.h"

#include <QDateTime>
#include <memory>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr qint64 kShieldNewDays = 14;
constexpr qint64 kShieldDayMs = 24 * 60 * 60 * 1000;
const QString kTrustSetting = QStringLiteral("shield_trusted");

QRegularExpression shieldPattern(const char* pattern) {
  return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
}

// Empty when the thread has no other person or that person has no readable id; _tellServer skips
// an empty id.
QString otherPersonId(const ChatThread& thread) {
  const Json* other = thread.other();
  return other ? valueText(*other, "id").value_or(QString()) : QString();
}

// Runs detached, so everything is taken by value. The weak pointer keeps a slow request from
// holding the engine alive.
QCoro::Task<> postKnown(std::shared_ptr<ZeloApi> api, std::weak_ptr<const ChatCore> engine, QString conversationId,
                        QString personId) {
  Json request = Json::object();
  request["user_id"] = personId;
  try {
    co_await api->post(QStringLiteral("shield_known"), std::move(request));
  } catch (...) {
    // Not marked known; the trust on this device still holds, and the person stays in sent().
    co_return;
  }
  // The engine may have closed or the thread gone during the request, so both are looked up afresh
  // instead of being held across the await.
  const std::shared_ptr<const ChatCore> core = engine.lock();
  if (!core || core->closed()) co_return;
  if (const ThreadPtr thread = core->thread(conversationId)) {
    Json record = thread->data();
    // Once this is set, _isTrusted succeeds on the thread data and no longer needs the local map
    // for this chat.
    record["known"] = true;
    thread->setData(std::move(record));
  }
}

QCoro::Task<> saveTrustQuietly(QString text) {
  try {
    co_await Vault::saveSetting(kTrustSetting, std::move(text));
  } catch (...) {
    // The trust holds for this run only.
  }
}

QString trustText() {
  Json object = Json::object();
  for (auto it = ShieldTrust::trusted().cbegin(); it != ShieldTrust::trusted().cend(); ++it)
    object[it.key().toStdString()] = it.value();
  return QString::fromUtf8(dumpJson(object));
}

}  // namespace

// Person id to the time of trusting, in milliseconds. Only the presence of an id counts as trust;
// the time plays no part in the check.
QHash<QString, qint64>& ShieldTrust::trusted() {
  static QHash<QString, qint64> people;
  return people;
}

// Ids whose report was started in this run. It is not saved, so after a restart a trusted person
// not yet marked known is reported again.
QSet<QString>& ShieldTrust::sent() {
  static QSet<QString> people;
  return people;
}

bool& ShieldTrust::loaded() {
  static bool flag = false;
  return flag;
}

// Clears memory only; the saved setting stays and the next loadShieldTrust reads it again.
void ShieldTrust::_reset() {
  trusted().clear();
  sent().clear();
  loaded() = false;
}

// The order matters: _codePattern takes the entry at index 3, so a pattern added before it would
// change which messages count as code requests. The first entry matches, for example, "tuma pesa
// kwa namba".
const QList<QRegularExpression>& _patterns() {
  static const QList<QRegularExpression> patterns{
      shieldPattern(R"(tuma\s+(?:pesa|hela|kiasi|tsh|sh)?.{0,25}(?:kwa|kwenye)\s+(?:namba|no\.?|number))"),
      shieldPattern(R"((?:nimekosea\s+kutuma|imetumwa\s+kimakosa|nimetuma\s+kimakosa|kwa\s+bahati\s+mbaya\s+nimetuma|nirudishie|nirejeshee|zirudishe))"),
      shieldPattern(R"((?:sent .{0,20}by mistake|wrong number|send (?:it|the money) back|send money to (?:this|my) number))"),
      shieldPattern(R"((?:namba\s+ya\s+siri|neno\s+la\s+siri|\bpin\b|nitumie\s+(?:code|namba|msimbo)|code\s+(?:uliyotumiwa|iliyokuja|ya\s+sms)|verification code|one.?time code|otp))"),
      shieldPattern(R"((?:umeshinda|umejishindia|zawadi\s+ya|bahati\s+nasibu|promosheni|you (?:have )?won|claim your prize|bonus))"),
      shieldPattern(R"((?:mkopo\s+(?:wa\s+haraka|bila|kwa\s+dakika)|loan\s+(?:without|in minutes)|ada\s+ya\s+usajili|registration fee))"),
      // Six widely used link shorteners, and the word itself.
      shieldPattern(R"((?:bit\.ly|tinyurl\.com|cutt\.ly|rb\.gy|is\.gd|tiny\.cc|shorturl))"),
  };
  return patterns;
}

// The word edges around "pin" let "PIN" match but not "shopping".
const QRegularExpression& _codePattern() { return _patterns()[3]; }

// Accepts 0, 255 or +255, then 6 or 7 and eight more digits, with an optional space or hyphen
// before each of the last two groups of three: "0712 345 678" and "+255712345678" both match.
const QRegularExpression& _moneyNumber() {
  static const QRegularExpression number(QStringLiteral(R"((?:0|\+?255)[67]\d{2}[\s-]?\d{3}[\s-]?\d{3})"));
  return number;
}

const QRegularExpression& _moneyWords() {
  static const QRegularExpression words =
      shieldPattern(R"((?:pesa|hela|tsh|shilingi|elfu|laki|m-?pesa|mixx|tigo\s*pesa|airtel\s*money|halopesa|lipa|money|cash))");
  return words;
}

// Not a pure check: finding the person only in the local map also starts a report to the server.
// The map comes last, so people trusted for another reason cause no report.
bool _isTrusted(const ChatCore& core, const ChatThread& thread) {
  const Json* other = thread.other();
  if (other && isTrue(*other, "official")) return true;
  // When the user's own account is official, every chat counts as trusted and no warning appears.
  if (isTrue(core.me(), "official")) return true;
  if (isTrue(thread.data(), "known")) return true;
  if (!thread.savedName().isEmpty()) return true;
  if (ShieldTrust::trusted().contains(otherPersonId(thread))) {
    _tellServer(core, thread);
    return true;
  }
  return false;
}

void _tellServer(const ChatCore& core, const ChatThread& thread) {
  const QString id = otherPersonId(thread);
  if (id.isEmpty() || ShieldTrust::sent().contains(id)) return;
  // Marked before the request starts, because _isTrusted can run for many messages while the first
  // request is still under way.
  ShieldTrust::sent().insert(id);
  // weak_from_this gives an empty pointer if the core is not owned by a shared_ptr; the report is
  // then still sent, but the thread is not marked.
  launch(postKnown(core.apiHandle(), core.weak_from_this(), thread.id(), id));
}

bool shieldNew(const ChatCore& core, const ChatThread& thread) {
  if (thread.type() != QLatin1String("direct")) return false;
  const Json* startedByMe = member(thread.data(), "started_by_me");
  // Only an explicit false makes a chat possibly new; a missing or non-boolean value does not.
  if (!startedByMe || !startedByMe->is_boolean() || startedByMe->get<bool>()) return false;
  // A missing or unreadable date also means not new. A chat aged 13 days and 23 hours counts as 13
  // days and is new; at exactly 14 days it no longer is.
  const std::optional<QDateTime> created = parseIso(text(thread.data(), "created_at").value_or(QString()));
  if (!created || !created->isValid()) return false;
  // Whole days of 24 hours, rounded toward zero: a creation time in the future is new.
  if (created->msecsTo(core.clock()) / kShieldDayMs >= kShieldNewDays) return false;
  return !_isTrusted(core, thread);
}

std::optional<QString> shieldWarning(const ChatCore& core, const ChatThread& thread, const ChatMessage& message) {
  if (thread.type() != QLatin1String("direct") || message.senderId == core.userId() ||
      message.kind != QLatin1String("text") || message.text.isEmpty() || _isTrusted(core, thread))
    return std::nullopt;
  const QString& words = message.text;
  // Tested whatever the chat's age: "nitumie code" from an untrusted sender warns even after a
  // year, while "umeshinda" warns only in a new chat.
  const bool code = _codePattern().match(words).hasMatch();
  bool suspicious = code;
  if (!suspicious && shieldNew(core, thread)) {
    for (const QRegularExpression& pattern : _patterns())
      if (pattern.match(words).hasMatch()) suspicious = true;
    // Both must appear, so a phone number shared without talk of money raises nothing by this
    // rule.
    if (_moneyNumber().match(words).hasMatch() && _moneyWords().match(words).hasMatch()) suspicious = true;
  }
  if (!suspicious) return std::nullopt;
  return code ? shieldCodeWarning() : shieldTrickWarning();
}

QCoro::Task<> loadShieldTrust() {
  if (ShieldTrust::loaded()) co_return;
  // Set before the await so that overlapping calls read the setting once. A second caller
  // therefore returns at once, possibly before the map is filled.
  ShieldTrust::loaded() = true;
  try {
    const std::optional<QString> stored = co_await Vault::setting(kTrustSetting);
    const std::optional<Json> decoded = parseJson(stored.value_or(QStringLiteral("{}")).toUtf8());
    if (!decoded || !decoded->is_object()) co_return;
    // Merges into the map. An entry whose time cannot be read gets 0 and still counts as trusted.
    for (const auto& [key, value] : decoded->items())
      ShieldTrust::trusted().insert(QString::fromStdString(key), cutWhole(value).value_or(0));
  } catch (...) {
    // What was read stays; every stranger's chat stays new.
  }
}

void shieldTrust(const ChatCore& core, const ChatThread& thread) {
  const QString id = otherPersonId(thread);
  ShieldTrust::trusted().insert(id, core.clock().toMSecsSinceEpoch());
  // The text is built from the whole map right here, so the save writes a snapshot. The trust
  // already holds in memory, whether or not the save or the report succeeds.
  launch(saveTrustQuietly(trustText()));
  _tellServer(core, thread);
}

QString shieldCodeWarning() {
  return zv::tr("Never share your PIN or an SMS code, not even with someone you know. Zelvoran and mobile money staff "
                "never ask for them.",
                "Usimpe mtu yeyote PIN yako wala code ya SMS, hata unayemjua. Wafanyakazi wa Zelvoran na wa pesa za "
                "simu hawaziombi kamwe.");
}

// Chosen when no code request matched, so it appears only in chats that shieldNew accepts.
QString shieldTrickWarning() {
  return zv::tr("This looks like a common trick. Do not send money or codes until you have called this person on a "
                "number you already know.",
                "Huu unafanana na mtego wa kawaida wa matapeli. Usitume pesa wala code hadi umpigie mtu huyu kwenye "
                "namba unayoijua tayari.");
}

}  // namespace zv
