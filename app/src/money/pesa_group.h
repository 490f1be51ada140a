#pragma once
// The group-money forms' arithmetic and checks: a bill's share per person, the Mchezo's pot, its order
// of collection, and the dates it is sent and shown with. Amounts are whole shillings in 64 bits.
#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zv {

// Each person's part of a bill: the total over the picked members and the payer, rounded up to a
// whole shilling. 0 when nobody is picked or the total is not positive.
qint64 splitShare(qint64 total, int picked);

// The first failed check of the split form, or "" when it may be sent. `refused`: the line for the typed
// total (amountRefusedText), "" when it has none.
QString splitCheck(const QString& title, const std::optional<qint64>& total, int picked, const QString& number,
                   const QString& refused = {});

// An insertion-ordered set of ids: an id ticked again after unticking goes to the end; one already
// picked stays where it is.
void setPicked(QStringList& picked, const QString& id, bool on);

// What the collector gets each round: every other member pays the amount.
qint64 mchezoPot(qint64 members, qint64 amount);

// The first failed check of the Mchezo form, or "" when it may be sent; `refused` as for the split.
QString mchezoCheck(const QString& name, const std::optional<qint64>& amount, int members,
                    const QString& refused = {});

// The ids of `order` that take part, in order.
QStringList mchezoMembers(const QStringList& order, const QSet<QString>& leftOut);

// Each row's position (1 up) among those who take part; 0 for a left-out row and for every row while
// the order is drawn.
std::vector<int> mchezoPositions(const QStringList& order, const QSet<QString>& leftOut, bool draw);

// Moves the entry at index by step (-1 earlier, +1 later); nothing happens past either end.
template <class List>
bool moveEntry(List& list, int index, int step) {
  const int to = index + step;
  if (index < 0 || index >= static_cast<int>(list.size()) || to < 0 || to >= static_cast<int>(list.size()))
    return false;
  auto entry = list[index];
  list.erase(list.begin() + index);
  list.insert(list.begin() + to, entry);
  return true;
}

// The local calendar date as sent: year-month-day with two-digit month and day ("2026-03-05").
QString _day(const QDate& date);
// The date as shown: day/month/year without leading zeros ("5/3/2026").
QString shownDay(const QDate& date);

}  // namespace zv
