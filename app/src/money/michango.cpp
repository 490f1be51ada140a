/*
 * Turns a Michango record into the states and lines that screens show and the values the
 * contribution form starts with, without changing the record. Fields go through tolerant readers,
 * so a missing or mistyped one reads as empty, 0 or false. For the form, contributeTabs lists the
 * ways to pay, contributeStartTab picks one from that list, and contributeOwed supplies the amount
 * field. Nothing is kept between calls.
 */
#include "money/michango.h"

#include <algorithm>

#include "base/app_time.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {
namespace {

qint64 capped(qint64 value) { return std::clamp<qint64>(value, 0, kMichangoAmountCap); }

// The flag counts only when it is exactly true.
bool flag(const Json& record, std::string_view key) { return isTrue(record, key); }

}  // namespace

QString _s(const Json& record, std::string_view key) { return text(record, key).value_or(QString()); }

MichangoStates michangoStates(const Json& record, const QString& userId) {
  MichangoStates s;
  s.request = _s(record, "kind") == QLatin1String("request");
  s.closed = _s(record, "status") == QLatin1String("closed");
  const qint64 target = _i(record, "target"), collected = _i(record, "collected");
  s.hasTarget = target > 0;
  // The target must be above 0 here; otherwise a request without one would count as paid at 0 of
  // 0.
  s.paidRequest = s.request && s.hasTarget && collected >= target;
  const std::optional<QString> payer = valueText(record, "payer_id");
  s.payer = s.request && payer && !userId.isEmpty() && *payer == userId;
  s.organiser = flag(record, "is_organiser");
  // A request can be paid by its payer alone, and until its target is met; anything else stays
  // payable past its target until it is closed.
  s.canPay = !s.closed && (!s.request || (s.payer && !s.paidRequest));
  if (s.hasTarget) {
    s.progress = std::clamp(static_cast<double>(collected) / static_cast<double>(target), 0.0, 1.0);
    // Both fit in 64 bits as cut wholes; the difference is taken in long double room to stay exact at
    // the ends of the range.
    const long double need = static_cast<long double>(target) - static_cast<long double>(collected);
    // The bounds are tested before the cast, so the value fits qint64: a target of 10,000 with
    // 12,000 collected gives -2,000 and so 0.
    s.stillNeeded = need <= 0 ? 0 : need >= kMichangoAmountCap ? kMichangoAmountCap : static_cast<qint64>(need);
  }
  return s;
}

QString daysLeft(const QString& deadline, const QDateTime& now) {
  const std::optional<QDateTime> parsed = parseIso(deadline);
  if (!parsed) return QString();
  // A date (or a time without a zone) is a day of the local calendar as written; a time with a zone is
  // seen in now's zone. Days are counted on the calendar, so a shorter or longer night changes nothing.
  QDate day = parsed->date();
  // A deadline of 22:30 UTC on 5 March is 01:30 on 6 March at UTC+3, so there the closing day is
  // the 6th.
  if (parsed->timeSpec() != Qt::LocalTime)
    day = (now.timeSpec() == Qt::LocalTime ? parsed->toLocalTime() : parsed->toTimeZone(now.timeZone())).date();
  const qint64 n = now.date().daysTo(day);
  if (n < 0) {
    // Noon stands for the day because a clock change can skip midnight in some zones.
    const QDateTime noon = now.timeSpec() == Qt::LocalTime ? QDateTime(day, QTime(12, 0), Qt::LocalTime)
                                                           : QDateTime(day, QTime(12, 0), now.timeZone());
    const QString label = dayLabel(noon, now);
    return zv::tr("Ended " + label, "Imeisha " + label);
  }
  if (n == 0) return zv::tr("Last day today", "Siku ya mwisho leo");
  if (n == 1) return zv::tr("1 day left", "Imebaki siku 1");
  const QString count = QString::number(n);
  return zv::tr(count + " days left", "Zimebaki siku " + count);
}

QString daysLeft(const QString& deadline) { return daysLeft(deadline, appTime().wallNow()); }

QString payToCopy(const Json& pay) {
  const QString number = _s(pay, "number");
  QString out;
  out.reserve(number.size());
  for (const QChar c : number)
    if (!c.isSpace()) out.append(c);
  return out;
}

std::vector<ContributeTab> contributeTabs(const Json& record, bool hasWallet) {
  const bool request = _s(record, "kind") == QLatin1String("request");
  const bool automatic = flag(record, "auto"), tovirex = flag(record, "tovirex");
  std::vector<ContributeTab> tabs;
  if (hasWallet && (request || tovirex)) tabs.push_back({QStringLiteral("wallet"), QStringLiteral("Wallet")});
  if (automatic) tabs.push_back({QStringLiteral("auto"), zv::tr("Pay automatically", "Lipa moja kwa moja")});
  // The automatic transfer takes the place of the prompt, so the two are not offered together.
  if (!automatic && tovirex) tabs.push_back({QStringLiteral("prompt"), zv::tr("Pay now", "Lipa sasa")});
  tabs.push_back({QStringLiteral("direct"), zv::tr("I have paid", "Nimelipa")});
  if (!request) tabs.push_back({QStringLiteral("pledge"), zv::tr("Pledge", "Ahadi")});
  return tabs;
}

QString contributeStartTab(const std::vector<ContributeTab>& tabs, const std::optional<QString>& mode) {
  if (mode)
    for (const ContributeTab& tab : tabs)
      if (tab.key == *mode) return tab.key;
  return tabs.empty() ? QStringLiteral("direct") : tabs.front().key;
}

qint64 contributeOwed(const Json& record) {
  const Json mine = _m(record, "mine");
  if (_s(record, "kind") == QLatin1String("request")) {
    // A target of 10,000 with 4,000 collected and 1,000 waiting leaves 5,000; the user's waiting
    // money counts as given, so it is not asked for again.
    const long double owed = static_cast<long double>(_i(record, "target")) - _i(record, "collected") - _i(mine, "waiting");
    return owed <= 0 ? 0 : owed >= kMichangoAmountCap ? kMichangoAmountCap : static_cast<qint64>(owed);
  }
  const long double open = static_cast<long double>(_i(mine, "pledge")) - _i(mine, "paid") - _i(mine, "waiting");
  // A pledge of 5,000 with 2,000 paid and 3,000 waiting leaves 0, so the suggested amount is
  // returned instead.
  if (open >= 1) return capped(open >= kMichangoAmountCap ? kMichangoAmountCap : static_cast<qint64>(open));
  return _i(record, "suggested");
}

QString contributeAmountStart(const Json& record) {
  const qint64 owed = contributeOwed(record);
  // With nothing owed the field starts empty, not at 0.
  return owed >= 1 ? QString::number(owed) : QString();
}

QString contributePledgeStart(const Json& record) {
  // A pledge or suggestion beyond the largest amount is not taken into the field.
  const qint64 pledge = amountIn(_m(record, "mine"), "pledge").value_or(0);
  if (pledge >= 1) return QString::number(pledge);
  const qint64 suggested = amountIn(record, "suggested").value_or(0);
  return suggested >= 1 ? QString::number(suggested) : QString();
}

}  // namespace zv
