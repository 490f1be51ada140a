#pragma once
// What the organiser tools and the Mchezo rounds show, read from a Michango record alone: the round
// states and the auto-pay panel, who still owes, the reminder introductions, the payout panel, the
// shared contributors list and the tool buttons. The server keeps every total; these only read.
#include <QString>
#include <vector>

#include "net/json.h"

namespace zv {

class ChatCore;

// The cached copy of the record (by its id), else the record given.
Json _latest(const ChatCore& core, const Json& record);
// The items of a list value that are maps, in order; empty when the value is not a list.
std::vector<Json> _list(const Json& value);

// --- Mchezo rounds ---
enum class RoundState { Collected, Current, Collecting, Coming };
// The first state that holds for an `order` entry, given the current round.
RoundState roundState(const Json& entry, qint64 currentRound);
QString roundStateLabel(RoundState state);
// "5/3/2026" when the text reads as a date or a date-time; otherwise the text unchanged.
QString roundDate(const QString& text);
// "TSh 5,000 each, every week. Round 2 of 4."
QString roundLine(const Json& upatu);
// The auto-pay panel shows when `my_autopay` is there, the Mchezo is not cancelled, and the user has a
// wallet or auto-pay is on (so it can be turned off).
bool autopayPanelShown(const Json& upatu, bool hasWallet);

// --- Reminders ---
// Whom an SMS can reach: 1 for a money request, else the open pledges of other people.
qint64 _owing(const Json& record, const QString& userId);
// The `sms` flag sent: only when the switch is on and somebody owes.
inline bool remindSms(bool switchOn, qint64 owing) { return switchOn && owing > 0; }
QString remindIntro(const Json& record);
QString autoRemindIntro(const Json& record);
// The recipients text of the SMS switch of the Remind screen; `chatName` names a request's chat.
QString remindRecipients(const Json& record, qint64 owing, const QString& chatName);
QString remindSent(qint64 smsSent);

// --- Payouts ---
enum class PayoutBox { None, WalletHint, Panel };
PayoutBox payoutBoxKind(const Json& record);
// A payout can be asked from 1,000 available.
inline constexpr qint64 kPayoutMinimum = 1000;
inline bool payoutEnabled(qint64 available) { return available >= kPayoutMinimum; }
struct PayoutStatus {
  QString text;
  enum class Tone { Ok, Bad, Muted } tone;
};
PayoutStatus payoutStatus(const Json& payout);
// The payout page's starting network, number and account name.
struct PayoutStart {
  QString network, number, name;
};
PayoutStart payoutStart(const Json& record, const Json& me);

// --- Sharing ---
// "5 Mar" / "5 Mac"; a text that is not a date comes back unchanged.
QString _shortDay(const QString& text);
// The contributors list as plain text, one item a line, no line break at the end.
QString michangoListText(const Json& record);

// --- Tool buttons ---
struct OrganiserTool {
  QString key;  // "add", "remind", "auto", "share"
  QString label;
  bool gold = false;
};
std::vector<OrganiserTool> organiserTools(const Json& record);

}  // namespace zv
