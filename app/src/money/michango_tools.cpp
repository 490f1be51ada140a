/*
 * Derives from a Michango record the texts, states and buttons of the organiser tools and the
 * Mchezo rounds. Most functions read one record and return a value, choosing between English and
 * Swahili as they build the text; _latest also looks in the core's cache for a newer copy. Lists
 * pass through _list, which drops items that are not maps, so counts and numbering cover the maps
 * alone. Where several states could hold at once, the order of the tests decides which one is
 * shown.
 */
#include "money/michango_tools.h"

#include <QDateTime>
#include <QStringList>

#include "chat_core/chat_core.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/michango.h"

namespace zv {
namespace {

bool is(const Json& record, std::string_view key, const char* value) { return _s(record, key) == QLatin1String(value); }

// The calendar day of a date or date-time text, as written (no zone conversion).
std::optional<QDate> writtenDay(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  // The day is taken as written: 23:30 UTC on 5 March stays 5 March, even where the local calendar
  // already shows the 6th.
  if (const QDate day = QDate::fromString(t, Qt::ISODate); day.isValid()) return day;
  if (const QDateTime at = QDateTime::fromString(t, Qt::ISODateWithMs); at.isValid()) return at.date();
  return std::nullopt;
}

}  // namespace

Json _latest(const ChatCore& core, const Json& record) {
  const QString id = valueText(record, "id").value_or(QString());
  const auto found = core.michango().constFind(id);
  // A record without an id, one that is not cached, or a cached value that is not a map falls back
  // to the record given, so the caller gets something to show in each case.
  if (!id.isEmpty() && found != core.michango().constEnd() && found->is_object()) return *found;
  return record;
}

std::vector<Json> _list(const Json& value) {
  std::vector<Json> items;
  if (!value.is_array()) return items;
  for (const Json& item : value)
    if (item.is_object()) items.push_back(item);
  return items;
}

// The tests go from strongest to weakest. With current round 2, an entry for round 2 that is done
// reads Collected, not Current; an entry for round 3 that has started but is not done reads
// Collecting.
RoundState roundState(const Json& entry, qint64 currentRound) {
  if (isTrue(entry, "done")) return RoundState::Collected;
  if (_i(entry, "round") == currentRound) return RoundState::Current;
  if (isTrue(entry, "started")) return RoundState::Collecting;
  return RoundState::Coming;
}

QString roundStateLabel(RoundState state) {
  switch (state) {
    case RoundState::Collected: return zv::tr("Collected", "Amechukua");
    case RoundState::Current: return zv::tr("This round", "Mzunguko huu");
    case RoundState::Collecting: return zv::tr("Collecting", "Inakusanywa");
    case RoundState::Coming: break;
  }
  return zv::tr("Coming", "Inakuja");
}

QString roundDate(const QString& text) {
  const std::optional<QDate> day = writtenDay(text);
  if (!day) return text;
  return QStringLiteral("%1/%2/%3").arg(day->day()).arg(day->month()).arg(day->year());
}

QString roundLine(const Json& upatu) {
  const QString amount = tsh(_i(upatu, "amount"));
  const bool weekly = is(upatu, "every", "weekly");
  const QString round = QString::number(_i(upatu, "round"));
  const Json* order = member(upatu, "order");
  // The number of rounds is the number of maps in `order`, one round for each entry; a missing
  // list counts as 0.
  const QString count = QString::number(_list(order ? *order : Json()).size());
  return zv::tr(amount + " each, every " + (weekly ? "week" : "month") + ". Round " + round + " of " + count + ".",
                amount + " kila mtu, kila " + (weekly ? "wiki" : "mwezi") + ". Mzunguko " + round + " kati ya " +
                    count + ".");
}

bool autopayPanelShown(const Json& upatu, bool hasWallet) {
  const Json* autopay = member(upatu, "my_autopay");
  // A value of false still means that auto-pay can be offered; a missing or non-boolean value
  // hides the panel. That is why the type is tested here and the value only further down.
  if (!autopay || !autopay->is_boolean()) return false;
  if (is(upatu, "status", "cancelled")) return false;
  return hasWallet || isTrue(*autopay);
}

// A request counts as 1 without a look at its totals. Otherwise, of three pledges where one is
// done and one is the user's own, the result is 1. A pledge without a `user_id` counts as another
// person's when userId is not empty.
qint64 _owing(const Json& record, const QString& userId) {
  if (is(record, "kind", "request")) return 1;
  qint64 owing = 0;
  const Json* pledges = member(record, "pledges");
  for (const Json& pledge : _list(pledges ? *pledges : Json()))
    if (!isTrue(pledge, "done") && valueText(pledge, "user_id").value_or(QString()) != userId) ++owing;
  return owing;
}

QString remindIntro(const Json& record) {
  const bool target = _i(record, "target") > 0;
  const bool deadline = hasValue(record, "deadline");
  QString en = QStringLiteral("A friendly reminder appears in the chat");
  QString sw = QStringLiteral("Ukumbusho wa kirafiki unaonekana kwenye chat");
  if (target) {
    en += QStringLiteral(" with how much is still needed");
    sw += QStringLiteral(", pamoja na kiasi kinachohitajika bado");
  }
  if (deadline) {
    en += QStringLiteral(" and the closing date");
    // The Swahili joining words depend on what came before: the first addition opens with ",
    // pamoja na", and a closing date after a target continues with "na". The English text needs no
    // such choice.
    sw += target ? QStringLiteral(" na tarehe ya kufunga") : QStringLiteral(", pamoja na tarehe ya kufunga");
  }
  return zv::tr(en + ".", sw + ".");
}

QString autoRemindIntro(const Json& record) {
  const bool request = is(record, "kind", "request");
  const bool deadline = hasValue(record, "deadline");
  const QString en = QStringLiteral("Zelvoran sends the reminder for you at 9:00 in the morning. It stops by itself when ") +
                     (request ? "the request is paid" : "the target is reached") + ", " +
                     (deadline ? "on the closing date, " : "") + "or when you close it.";
  // Swahili clock hours are counted from six, so "saa 3 asubuhi" is the same 9:00 in the morning
  // as in the English text.
  const QString sw = QStringLiteral("Zelvoran itatuma kikumbusho kwa niaba yako saa 3 asubuhi. Kitaacha chenyewe ") +
                     (request ? "ombi likishalipwa" : "lengo likifikiwa") + ", " + (deadline ? "siku ya kufunga, " : "") +
                     "au ukikifunga.";
  return zv::tr(en, sw);
}

QString remindRecipients(const Json& record, qint64 owing, const QString& chatName) {
  if (is(record, "kind", "request")) return zv::tr("To " + chatName, "Kwa " + chatName);
  // One person needs a wording of their own in both languages; 0 takes the plural form below.
  if (owing == 1) return zv::tr("To 1 person with an unpaid pledge", "Kwa mtu 1 mwenye ahadi ambayo haijalipwa");
  const QString n = QString::number(owing);
  return zv::tr("To " + n + " people with an unpaid pledge", "Kwa watu " + n + " wenye ahadi ambazo hazijalipwa");
}

QString remindSent(qint64 smsSent) {
  if (smsSent < 1) return zv::tr("Reminder sent", "Ukumbusho umetumwa");
  const QString n = QString::number(smsSent);
  return zv::tr("Reminder sent, with " + n + " SMS", "Ukumbusho umetumwa, pamoja na SMS " + n);
}

// Wallet payouts are tested before the held amount, so the hint shows even when money is held.
// After that, held 0 with `tovirex` true still gives the panel, while held 0 without it gives
// nothing.
PayoutBox payoutBoxKind(const Json& record) {
  if (!isTrue(record, "is_organiser")) return PayoutBox::None;
  if (isTrue(record, "to_wallet")) return PayoutBox::WalletHint;
  if (_i(record, "held") <= 0 && !isTrue(record, "tovirex")) return PayoutBox::None;
  return PayoutBox::Panel;
}

PayoutStatus payoutStatus(const Json& payout) {
  if (is(payout, "status", "paid")) {
    QString en = QStringLiteral("Paid"), sw = QStringLiteral("Imelipwa");
    if (const QString ref = _s(payout, "reference"); !ref.isEmpty()) {
      en += QStringLiteral(" · ") + ref;
      sw += QStringLiteral(" · ") + ref;
    }
    return {zv::tr(en, sw), PayoutStatus::Tone::Ok};
  }
  if (is(payout, "status", "rejected")) return {zv::tr("Not paid", "Haijalipwa"), PayoutStatus::Tone::Bad};
  // Any status other than "paid" or "rejected", a missing one included, reads as still being paid.
  return {zv::tr("Being paid", "Inalipwa"), PayoutStatus::Tone::Muted};
}

PayoutStart payoutStart(const Json& record, const Json& me) {
  const Json& pay = _m(record, "pay");
  const bool phone = isTrue(pay, "phone");
  PayoutStart start;
  start.network = QStringLiteral("mpesa");
  // The default network is replaced only when the record pays to a phone and its network is a
  // known one that supports phones; otherwise "mpesa" stays.
  if (const PayNetwork* network = payNetwork(_s(pay, "network").toStdString()); phone && network && network->phone)
    start.network = QString::fromLatin1(network->code);
  // When the record pays to a phone, its number is used even if it is empty; the user's own phone
  // is taken only when the record does not pay to a phone.
  start.number = phone ? valueText(pay, "number").value_or(QString()) : _s(me, "phone");
  start.name = hasValue(pay, "name") ? _s(pay, "name") : _s(me, "name");
  return start;
}

QString _shortDay(const QString& text) {
  const std::optional<QDate> day = writtenDay(text);
  if (!day) return text;
  static const char* const en[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const sw[] = {"Jan", "Feb", "Mac", "Apr", "Mei", "Jun", "Jul", "Ago", "Sep", "Okt", "Nov", "Des"};
  // writtenDay returns valid dates only, so the month is 1 to 12 and the index stays within the
  // twelve names.
  const int m = day->month() - 1;
  return QString::number(day->day()) + QLatin1Char(' ') + QString::fromLatin1(isSwahili() ? sw[m] : en[m]);
}

// Builds the text line by line and joins at the end, so no line break trails. Optional parts are
// left out whole when their field has no value, and an empty QString in the list becomes a blank
// line between sections.
QString michangoListText(const Json& record) {
  const bool sw = isSwahili();
  QStringList lines;
  lines.reserve(16);
  lines << QStringLiteral("MICHANGO: ") + _s(record, "title").toUpper();
  if (const QString description = _s(record, "description"); !description.isEmpty()) lines << description;
  if (const qint64 target = _i(record, "target"); target > 0)
    lines << (sw ? QStringLiteral("Lengo: ") : QStringLiteral("Target: ")) + tsh(target);
  const qint64 n = _i(record, "contributors");
  const QString collected = tsh(_i(record, "collected"));
  lines << (sw ? QStringLiteral("Zimekusanywa: ") + collected + QStringLiteral(" kutoka kwa ") +
                     (n == 1 ? QStringLiteral("mtu 1") : QStringLiteral("watu ") + QString::number(n))
               : QStringLiteral("Collected: ") + collected + QStringLiteral(" from ") + QString::number(n) +
                     (n == 1 ? QStringLiteral(" person") : QStringLiteral(" people")));
  if (hasValue(record, "deadline")) {
    const QString deadline = valueText(record, "deadline").value_or(QString());
    lines << (sw ? QStringLiteral("Inafungwa: ") : QStringLiteral("Closes: ")) + _shortDay(deadline);
  }
  const Json* contributions = member(record, "contributions");
  const std::vector<Json> paid = _list(contributions ? *contributions : Json());
  qint64 number = 0;
  // Walks from the end, so the record's last contribution comes first, and numbers only confirmed
  // ones: with three items and the middle one unconfirmed, the third is 1 and the first is 2.
  for (auto it = paid.rbegin(); it != paid.rend(); ++it) {
    if (!is(*it, "status", "confirmed")) continue;
    // The heading goes in with the first confirmed item, so a list without any has no empty
    // section.
    if (number == 0) lines << QString() << (sw ? QStringLiteral("WALIOCHANGA:") : QStringLiteral("WALIOCHANGA (paid):"));
    QString line = QString::number(++number) + QStringLiteral(". ") + _s(*it, "name");
    if (hasValue(*it, "amount")) line += QStringLiteral(" - ") + tsh(_i(*it, "amount"));
    lines << line;
  }
  const Json* pledges = member(record, "pledges");
  // The count starts again so that pledges are numbered from 1 and their own heading is written.
  number = 0;
  for (const Json& pledge : _list(pledges ? *pledges : Json())) {
    if (isTrue(pledge, "done")) continue;
    if (number == 0)
      lines << QString()
            << (sw ? QStringLiteral("AHADI (bado hazijalipwa):") : QStringLiteral("AHADI (pledged, not yet paid):"));
    QString line = QString::number(++number) + QStringLiteral(". ") + _s(pledge, "name");
    // A pledge of 5,000 with 2,000 paid shows both amounts; a missing `paid` reads as 0.
    if (hasValue(pledge, "amount"))
      line += QStringLiteral(" - ") + tsh(_i(pledge, "amount")) + QStringLiteral(" (") +
              (sw ? QStringLiteral("amelipa ") : QStringLiteral("paid ")) + tsh(_i(pledge, "paid")) + QLatin1Char(')');
    lines << line;
  }
  const Json& pay = _m(record, "pay");
  QString payTo = (sw ? QStringLiteral("Lipa kwa: ") : QStringLiteral("Pay to: ")) + _s(pay, "label") +
                  QLatin1Char(' ') + valueText(pay, "number").value_or(QString());
  if (hasValue(pay, "name")) payTo += QStringLiteral(" (") + _s(pay, "name") + QLatin1Char(')');
  lines << QString() << payTo;
  lines << (sw ? QStringLiteral("Changia kwenye Zelvoran.") : QStringLiteral("Contribute on Zelvoran."));
  return lines.join(QLatin1Char('\n'));
}

std::vector<OrganiserTool> organiserTools(const Json& record) {
  const bool request = is(record, "kind", "request");
  const bool closed = is(record, "status", "closed");
  const QString every = _s(_m(record, "auto_remind"), "every");
  // A missing or empty `every` counts as off, the same as the text "off".
  const bool autoOn = !every.isEmpty() && every != QLatin1String("off");
  std::vector<OrganiserTool> tools;
  if (!request) tools.push_back({QStringLiteral("add"), zv::tr("Add payment", "Ongeza malipo")});
  // Reminders need an open record, while adding and sharing need one that is not a request, so a
  // closed request gets an empty list.
  if (!closed) {
    tools.push_back({QStringLiteral("remind"), zv::tr("Remind", "Kumbusha")});
    tools.push_back({QStringLiteral("auto"),
                     autoOn ? zv::tr("Auto: on", "Kumbusha: imewashwa") : zv::tr("Auto remind", "Kumbusha kila mara"),
                     autoOn});
  }
  if (!request) tools.push_back({QStringLiteral("share"), zv::tr("Share list", "Share orodha")});
  return tools;
}

}  // namespace zv
