#pragma once
// The scam shield's rules: whether a direct chat is new to the user (a stranger started it less than 14
// days ago and nobody vouches for them), the warning under an incoming text that looks like a known
// trick, and the people the user said they know. Everything runs on the device; the server hears only
// `shield_known` and, from the bar, `report`.
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

class ChatCore;
class ChatThread;
struct ChatMessage;

// The trust the user gave on this device, for the whole run (sign-out keeps it, as it keeps the setting
// `shield_trusted`).
struct ShieldTrust {
  // Person id -> when the user trusted them (milliseconds since 1970, UTC).
  static QHash<QString, qint64>& trusted();
  // People already told to the server with `shield_known` in this run.
  static QSet<QString>& sent();
  // The first load of the setting has started.
  static bool& loaded();
  // Forgets everything of this run (tests).
  static void _reset();
};

// The seven trick patterns, in order (case-insensitive), and the three helpers.
const QList<QRegularExpression>& _patterns();
const QRegularExpression& _codePattern();
const QRegularExpression& _moneyNumber();
const QRegularExpression& _moneyWords();

// An official account on either side, a record the server marked known, a saved name, or a person the
// user trusted on this device (told to the server once per run).
bool _isTrusted(const ChatCore& core, const ChatThread& thread);
// Posts `shield_known` for the chat's other person, once per person and run, without waiting; on
// success the record is marked known.
void _tellServer(const ChatCore& core, const ChatThread& thread);

// A direct chat that the other person started (`started_by_me` false), created less than 14 whole days
// ago (by the engine's clock; a time in the future counts), with someone not trusted.
bool shieldNew(const ChatCore& core, const ChatThread& thread);
// The warning to show under an incoming text of a direct chat, or none.
std::optional<QString> shieldWarning(const ChatCore& core, const ChatThread& thread, const ChatMessage& message);

// Fills the trust from the setting `shield_trusted`, once per run; failures end it quietly.
QCoro::Task<> loadShieldTrust();
// "I know them": trusts the chat's other person now, saves the setting (without waiting, a failure is
// ignored) and tells the server.
void shieldTrust(const ChatCore& core, const ChatThread& thread);

// The texts of the warnings.
QString shieldCodeWarning();
QString shieldTrickWarning();

}  // namespace zv
