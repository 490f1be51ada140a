/*
 * Turns a Michango or money-request record, and the form that creates one, into the texts, lists
 * and request body its screens use. Card and page functions take the record with a MichangoStates
 * the caller has already worked out, while the list functions read the record's own fields. For
 * creation, michangoFormCheck has to pass first, as michangoCreateBody builds the body from the
 * same form without repeating the checks. Nothing is kept between calls.
 */
#include "money/michango_views.h"

#include <algorithm>
#include <cmath>

#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {
namespace {

// The map items of a list field that pass `keep`; anything else in it is passed over.
template <class Keep>
std::vector<const Json*> mvItems(const Json& record, std::string_view key, Keep keep) {
  // These are pointers into the record, so they go stale when the list itself is changed, too. A
  // missing key or a value that is not a list gives an empty result.
  std::vector<const Json*> out;
  const Json* list = member(record, key);
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list)
    if (item.is_object() && keep(item)) out.push_back(&item);
  return out;
}

}  // namespace

QString michangoPill(const MichangoStates& s) {
  // Tested before closed, as a paid request may be closed too and would then read "Cancelled".
  if (s.paidRequest) return zv::tr("Paid", "Imelipwa");
  if (s.closed && s.request) return zv::tr("Cancelled", "Imeghairiwa");
  if (s.closed) return zv::tr("Closed", "Imefungwa");
  return QString();
}

QString requestLine(const MichangoStates& s, const QString& name) {
  if (s.organiser) return s.paidRequest ? zv::tr("Paid to you", "Umelipwa") : zv::tr("You requested", "Uliomba");
  if (s.payer)
    return s.paidRequest ? zv::tr("You paid this request", "Umelipa ombi hili")
                         : zv::tr(name + " requests from you", name + " anakuomba");
  return s.paidRequest ? zv::tr("Paid", "Imelipwa") : zv::tr("Requested by " + name, "Imeombwa na " + name);
}

QString michangoMyLine(const Json& record, const MichangoStates& s) {
  const Json& mine = _m(record, "mine");
  const qint64 pending = _i(mine, "pending"), waiting = _i(mine, "waiting"), pledge = _i(mine, "pledge"),
               paid = _i(mine, "paid");
  // The order matters: money on its way comes before the pledge, so a pledge of 5000 with 2000
  // waiting shows the 2000 for as long as it waits.
  if (pending >= 1)
    return zv::tr("Prompt sent: enter your PIN to pay " + tsh(pending),
                  "Ombi limetumwa: weka PIN kulipa " + tsh(pending));
  if (waiting >= 1) {
    const QString name = _s(_m(record, "organiser"), "name");
    return zv::tr(tsh(waiting) + " waiting for " + name + " to confirm", tsh(waiting) + " inasubiri " + name + " athibitishe");
  }
  if (pledge >= 1 && paid < pledge)
    return zv::tr("You pledged " + tsh(pledge) + ", paid " + tsh(paid), "Uliahidi " + tsh(pledge) + ", umelipa " + tsh(paid));
  // Here paid has reached the pledge, since the test above took the smaller case: with a pledge of
  // 5000, paid 5000 and paid 6000 both end here.
  if (pledge >= 1)
    return zv::tr("Pledge of " + tsh(pledge) + " paid. Asante!", "Ahadi ya " + tsh(pledge) + " imelipwa. Asante!");
  if (paid >= 1 && !s.request) return zv::tr("You gave " + tsh(paid) + ". Asante!", "Ulitoa " + tsh(paid) + ". Asante!");
  return QString();
}

QString claimsLinkText(qint64 n) {
  const QString count = QString::number(n);
  return zv::tr(count + (n == 1 ? " payment" : " payments") + " to confirm", "Malipo " + count + " ya kuthibitisha");
}

// Rounds instead of cutting off: 0.125 becomes 12.5 and then 13. Nothing is clamped, so 1.2 gives
// 120.
int progressPercent(double progress) { return static_cast<int>(std::lround(progress * 100.0)); }

QString peopleCount(qint64 n) {
  const QString count = QString::number(n);
  return zv::tr(count + (n == 1 ? " person" : " people"), "Watu " + count);
}

QString michangoHeaderLine(const Json& record, const MichangoStates& s) {
  const QString kind = s.request ? zv::tr("Money request", "Ombi la pesa") : QStringLiteral("Michango");
  const QString who = s.organiser ? zv::tr("you", "wewe") : _s(_m(record, "organiser"), "name");
  QString line = kind + " " + zv::tr("by", "ya") + " " + who;
  // The ending follows the same order as michangoPill, so a change to one belongs in the other.
  // Unlike the pill, it stays away while the request is open, even when paidRequest is set.
  if (s.closed) {
    line += QStringLiteral(" · ");
    if (s.paidRequest)
      line += zv::tr("Paid", "Imelipwa");
    else if (s.request)
      line += zv::tr("Cancelled", "Imeghairiwa");
    else
      line += zv::tr("Closed", "Imefungwa");
  }
  return line;
}

QString contributionMethodLabel(const QString& method) {
  if (method == u"direct") return zv::tr("Mobile money", "Pesa za simu");
  if (method == u"tovirex") return zv::tr("Pay now", "Lipa sasa");
  if (method == u"cash") return zv::tr("Cash", "Taslimu");
  if (method == u"auto") return zv::tr("Paid automatically", "Imelipwa moja kwa moja");
  if (method == u"wallet") return QStringLiteral("Wallet");
  return method;
}

QString contributionStatusLabel(const QString& status) {
  if (status == u"claimed") return zv::tr("Waiting to confirm", "Inasubiri kuthibitishwa");
  if (status == u"pending") return zv::tr("Waiting for PIN", "Inasubiri PIN");
  if (status == u"rejected") return zv::tr("Not confirmed", "Haikuthibitishwa");
  if (status == u"failed") return zv::tr("Failed", "Imeshindikana");
  return status;
}

// Can overlap with claimedContributions: the user's own contribution that is still "claimed"
// passes both filters.
std::vector<const Json*> listedContributions(const Json& record) {
  return mvItems(record, "contributions",
                 [](const Json& item) { return _s(item, "status") == u"confirmed" || isTrue(item, "mine"); });
}

std::vector<const Json*> claimedContributions(const Json& record) {
  return mvItems(record, "contributions", [](const Json& item) { return _s(item, "status") == u"claimed"; });
}

std::vector<Json> michangoListRecords(const QHash<QString, Json>& cache, const std::optional<QString>& conversationId) {
  std::vector<std::pair<QString, Json>> rows;
  // The time is copied out beside each record, so the sort compares ready strings instead of
  // looking the member up each time.
  rows.reserve(cache.size());
  for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
    if (!it->is_object()) continue;
    if (conversationId && _s(*it, "conversation_id") != *conversationId) continue;
    rows.emplace_back(_s(*it, "created_at"), *it);
  }
  // Text order, the way the server writes its times; a missing time is "" and so comes last.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Json> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.second));
  return out;
}

QString michangoListSubtitle(const Json& record, const QString& chatName, bool allChats) {
  QStringList parts;
  parts << (_s(record, "kind") == u"request" ? zv::tr("Money request", "Ombi la pesa") : QStringLiteral("Michango"));
  if (allChats && !chatName.isEmpty()) parts << chatName;
  // Reads the status alone, so a closed request says "Closed" here whether it was paid or
  // cancelled, unlike the pill.
  if (_s(record, "status") == u"closed") parts << zv::tr("Closed", "Imefungwa");
  return parts.join(QStringLiteral(" · "));
}

QString michangoFormCheck(const MichangoForm& form) {
  const QString title = form.title.trimmed();
  const std::optional<qint64> target = parseAmount(form.target);
  // A request needs an amount, so this comes even before the title; for a Michango the target is
  // optional and a blank one passes.
  if (form.request && !target) return amountRefusedText(form.target, zv::tr("Enter the amount.", "Andika kiasi."));
  if (title.isEmpty())
    return form.request ? zv::tr("Say what the money is for.", "Sema pesa ni ya nini.")
                        : zv::tr("Give your michango a title.", "Ipe michango yako jina.");
  if (const QString refused = amountRefusedText(form.target); !refused.isEmpty()) return refused;
  // An amount per person that is too much or has cents would otherwise be dropped without a word.
  if (const QString refused = form.request ? QString() : amountRefusedText(form.perPerson); !refused.isEmpty())
    return refused;
  // Only a Michango gets this far with an unparsed target, as a request has returned above. The
  // field holds text that drew no refusal line, and michangoCreateBody would send it as no target
  // at all.
  if (!form.target.trimmed().isEmpty() && !target)
    return zv::tr("Enter the target as a whole amount.", "Andika lengo kama kiasi kamili.");
  if (form.number.trimmed().isEmpty())
    return zv::tr("Enter the number where you receive the money.", "Andika namba utakayopokelea pesa.");
  return QString();
}

Json michangoCreateBody(const MichangoForm& form, const QString& conversationId) {
  Json body = Json::object();
  body["conv"] = conversationId.toStdString();
  body["title"] = form.title.trimmed().toStdString();
  body["description"] = form.description.trimmed().toStdString();
  if (const std::optional<qint64> target = parseAmount(form.target))
    body["target"] = *target;
  else
    body["target"] = "";
  // A request has no amount per person, so text left in that field is ignored, just as
  // michangoFormCheck skips it.
  const std::optional<qint64> perPerson = form.request ? std::nullopt : parseAmount(form.perPerson);
  if (perPerson)
    body["suggested"] = *perPerson;
  else
    body["suggested"] = "";
  body["deadline"] = form.deadline ? form.deadline->toString(QStringLiteral("yyyy-MM-dd")).toStdString() : std::string();
  body["network"] = form.network.toStdString();
  body["number"] = form.number.trimmed().toStdString();
  body["name"] = form.name.trimmed().toStdString();
  body["show_amounts"] = form.request ? true : form.showAmounts;
  body["tovirex"] = false;
  return body;
}

bool isPhoneNetwork(const QString& code) {
  const PayNetwork* network = payNetwork(code.toStdString());
  return network && network->phone;
}

QString numberAfterNetworkSwap(const QString& before, const QString& after, const QString& number,
                               const QString& myPhone) {
  const bool wasPhone = isPhoneNetwork(before), isPhone = isPhoneNetwork(after);
  // The user's own phone number is cleared when the new network is not a phone network; another
  // number stays. The match is exact, so the same number in another spelling stays as well.
  if (!isPhone && number == myPhone) return QString();
  // The other way round only an empty field is filled with myPhone; a number already entered is
  // kept.
  if (isPhone && !wasPhone && number.isEmpty()) return myPhone;
  return number;
}

QString networkNumberLabel(const QString& code) {
  if (code == u"lipa") return zv::tr("Lipa number", "Lipa namba");
  if (code == u"bank") return zv::tr("Account number", "Namba ya akaunti");
  return zv::tr("Number", "Namba");
}

QString closingDateLabel(const std::optional<QDate>& day) {
  if (!day) return zv::tr("Closing date (optional)", "Tarehe ya kufunga (si lazima)");
  const QString shown = QStringLiteral("%1/%2/%3").arg(day->day()).arg(day->month()).arg(day->year());
  return zv::tr("Closing date", "Tarehe ya kufunga") + ": " + shown;
}

ClosingDateRange closingDateRange(const QDate& today, const std::optional<QDate>& chosen) {
  // For 5 March 2026 the range ends on 5 March 2027 and opens on 19 March 2026 when no date was
  // chosen. A chosen date is passed on as it is, without a check against the range.
  return {today, today.addDays(365), chosen.value_or(today.addDays(14))};
}

}  // namespace zv
