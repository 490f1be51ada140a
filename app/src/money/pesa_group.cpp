/*
 * Works out and checks what two forms need, the split bill and the Mchezo. Each check stops at its
 * first failure, so the order of its tests is the order in which the user is led through the
 * fields. mchezoMembers and mchezoPositions must get the same order and leftOut to agree on who
 * takes part.
 */
#include "money/pesa_group.h"

#include "base/lang.h"
#include "money/amounts.h"

namespace zv {

qint64 splitShare(qint64 total, int picked) {
  if (picked < 1 || total < 1) return 0;
  // The payer counts too, so 10000 with 2 picked is divided by 3: 3333 with 1 left over, hence
  // 3334 each. Testing the remainder avoids adding to total, which could overflow near the 64-bit
  // limit.
  const qint64 people = static_cast<qint64>(picked) + 1;
  return total / people + (total % people != 0 ? 1 : 0);
}

QString splitCheck(const QString& title, const std::optional<qint64>& total, int picked, const QString& number,
                   const QString& refused) {
  if (title.trimmed().isEmpty()) return zv::tr("Write what the bill was for.", "Andika bili ilikuwa kwa ajili ya nini.");
  // Goes before the test for a missing total, so that a refused amount gets its own reason instead
  // of "Enter the total."
  if (!refused.isEmpty()) return refused;
  if (!total) return zv::tr("Enter the total.", "Weka jumla.");
  if (picked < 1) return zv::tr("Choose who shares the bill with you.", "Chagua mnaogawana bili.");
  if (!isTzPhone(number))
    return zv::tr("Enter the number you receive on, for example 0755 123 456.",
                  "Weka namba unayopokelea, mfano 0755 123 456.");
  return {};
}

void setPicked(QStringList& picked, const QString& id, bool on) {
  if (on && picked.contains(id)) return;
  picked.removeAll(id);
  if (on) picked.append(id);
}

qint64 mchezoPot(qint64 members, qint64 amount) { return members < 2 ? 0 : (members - 1) * amount; }

QString mchezoCheck(const QString& name, const std::optional<qint64>& amount, int members, const QString& refused) {
  if (name.trimmed().isEmpty()) return zv::tr("Give the Mchezo a name.", "Upe mchezo jina.");
  if (!refused.isEmpty()) return refused;
  if (!amount) return zv::tr("Enter how much each person pays.", "Weka kiasi kila mtu analipa.");
  if (members < 2) return zv::tr("A Mchezo needs at least 2 members.", "Mchezo unahitaji angalau wanachama 2.");
  return {};
}

QStringList mchezoMembers(const QStringList& order, const QSet<QString>& leftOut) {
  QStringList out;
  for (const QString& id : order)
    if (!leftOut.contains(id)) out << id;
  return out;
}

std::vector<int> mchezoPositions(const QStringList& order, const QSet<QString>& leftOut, bool draw) {
  std::vector<int> out;
  int next = 0;
  // A left-out row gets 0 without using up a number: with b left out of a, b, c the result is 1,
  // 0, 2.
  for (const QString& id : order) out.push_back(leftOut.contains(id) ? 0 : ++next);
  if (draw) std::fill(out.begin(), out.end(), 0);
  return out;
}

QString _day(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString shownDay(const QDate& date) {
  return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

}  // namespace zv
