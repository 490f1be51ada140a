/*
 * Turns a wallet's ledger into a statement for one month, and seeds earlier entries for the demo.
 * walletStatement handles the request and reports a null result as a failure, while
 * walletStatementOf does the work on a sorted copy of the entries. A single walk over that copy
 * adds up what came before the month, lists what falls in it and stops at the first later entry.
 * Months are handled as "YYYY-MM" text throughout, and the zero padding makes text order the same
 * as time order.
 */
#include "statement_actions.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include "ledger.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

// Both month lists run from January to December, and monthName indexes them with the month number
// less one.
const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsSw[] = {"Januari", "Februari", "Machi",    "Aprili",  "Mei",      "Juni",
                                 "Julai",   "Agosti",   "Septemba", "Oktoba",  "Novemba",  "Desemba"};

struct KindLabel {
  const char* kind;
  const char* en;
  const char* sw;
};
constexpr KindLabel kStatementLabels[] = {
    {"topup", "Top up", "Kuweka pesa"},
    {"withdraw", "Withdrawn to your phone", "Imetolewa kwenda simu yako"},
    {"withdraw_back", "Withdrawal not sent, money back", "Haikutumwa, pesa imerudi"},
    {"send", "Sent", "Imetumwa"},
    {"receive", "Received", "Imepokelewa"},
    {"michango", "Michango", "Michango"},
    {"michango_in", "Contribution received", "Mchango umepokelewa"},
    {"request", "Paid a request", "Umelipa ombi"},
    {"request_in", "Request paid", "Ombi limelipwa"},
    {"bonus", "Invite reward", "Zawadi ya mwaliko"},
    {"shop", "Paid for an order", "Umelipia oda"},
    {"shop_in", "Money from an order", "Pesa ya oda"},
    {"shop_refund", "Order cancelled, money given back", "Oda imefutwa, pesa imerudishwa"},
    {"shop_back", "Order cancelled, money back", "Oda imefutwa, pesa imerudi"},
    {"debt", "Paid a debt", "Umelipa deni"},
    {"debt_in", "A debt was paid to you", "Deni limelipwa kwako"},
};

// A kind missing from the table is shown by its raw code, so a new ledger kind still gives a
// readable line until a label is added.
std::string labelOf(const std::string& kind, bool sw) {
  for (const KindLabel& known : kStatementLabels)
    if (kind == known.kind) return sw ? known.sw : known.en;
  return kind;
}

bool monthKey(const std::string& text) {
  // The length is tested first so that the fixed positions below exist, and the digits are tested
  // before std::stoi, which would throw on other text. "2026-7" fails on length and "2026-13" on
  // the month range.
  if (text.size() != 7 || text[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const int month = std::stoi(text.substr(5, 2));
  return month >= 1 && month <= 12;
}

// Needs a key of the form monthKey accepts, because the month number is used as an index
// unchecked. "2026-11" gives "November 2026", or "Novemba 2026" in Swahili.
std::string monthName(const std::string& key, bool sw) {
  const int month = std::stoi(key.substr(5, 2));
  return std::string(sw ? kMonthsSw[month - 1] : kMonthsEn[month - 1]) + " " + key.substr(0, 4);
}

// "2026-11-02 14:05" of an ISO time.
std::string dateOf(const std::string& iso) {
  // The minutes end at the 16th character, so a shorter text is given back whole instead of being
  // cut at positions it lacks.
  if (iso.size() < 16) return iso;
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

std::string monthBefore(const std::string& key, int back) {
  int year = std::stoi(key.substr(0, 4)), month = std::stoi(key.substr(5, 2)) - back;
  // Borrows a year for each twelve months below January: "2026-01" with back 2 starts at month -1,
  // which becomes 11 of 2025, giving "2025-11".
  while (month < 1) {
    month += 12;
    --year;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d", year, month);
  return text;
}

Reply walletStatement(World& world, const Request& request) {
  const bool sw = request.language == "sw";
  const Json statement = walletStatementOf(world, request.user, queryValue(request, "m"), request.language);
  // A null statement means the month asked for was malformed. A well-formed month without entries
  // is still answered.
  if (statement.is_null()) return Reply::fail(sw ? "Mwezi haukupatikana" : "Month not found");
  return Reply::ok({{"statement", statement}});
}

}  // namespace

Json walletStatementOf(World& world, const std::string& userId, const std::string& asked, const std::string& language) {
  const bool sw = language == "sw";
  walletOf(world, userId);  // a balance seeded in the profile comes into the ledger first
  LedgerWorld& ledger = ledgerOf(world);
  static const std::vector<LedgerEntry> kNone;
  // find() is used because operator[] would add a wallet for the user merely by reading.
  const auto found = ledger.wallets.find(userId);
  // A copy, so sorting it leaves the ledger's own order alone.
  std::vector<LedgerEntry> book = found == ledger.wallets.end() ? kNone : found->second;
  // Stable, so entries with the same time keep the order they were booked in, and the running
  // balance follows that order.
  std::stable_sort(book.begin(), book.end(), [](const LedgerEntry& a, const LedgerEntry& b) { return a.at < b.at; });
  // Sorted downwards, which makes begin() the latest month with entries.
  std::set<std::string, std::greater<>> months;
  for (const LedgerEntry& entry : book)
    if (entry.at.size() >= 7) months.insert(entry.at.substr(0, 7));
  const std::string now = isoOf(chatsOf(world).tick());
  std::string month = asked;
  if (month.empty()) month = months.empty() ? now.substr(0, 7) : *months.begin();
  if (!monthKey(month)) return Json();
  long long opening = 0, in = 0, out = 0;
  Json entries = Json::array();
  long long running = 0;
  // With the demo entries alone and the middle month asked for, +25000 and -6500 open it at 18500.
  // Then -5000, +4000 and -17500 leave balances of 13500, 17500 and 0, with in 4000, out 22500 and
  // closing 0.
  for (const LedgerEntry& entry : book) {
    const std::string at = entry.at.substr(0, 7);
    if (at < month) {
      opening += entry.change;
      running += entry.change;
      continue;
    }
    // Stopping here relies on the sort above.
    if (at > month) break;
    // Updated before the item is built, since each line shows the balance after its own entry.
    // `in` and `out` both grow as positive sums.
    running += entry.change;
    (entry.change < 0 ? out : in) += entry.change < 0 ? -entry.change : entry.change;
    Json item{{"date", dateOf(entry.at)}, {"label", labelOf(entry.kind, sw)}};
    if (!entry.who.empty()) item["who"] = entry.who;
    if (!entry.note.empty()) item["note"] = entry.note;
    item["amount"] = entry.change;
    item["balance"] = running;
    entries.push_back(std::move(item));
  }
  // The month shown may have no entries, so it is added to the choices. The set ignores it if it
  // is already there.
  months.insert(month);
  Json offered = Json::array();
  for (const std::string& key : months) offered.push_back({{"value", key}, {"name", monthName(key, sw)}});
  User* user = world.userById(userId);
  return Json{{"month", month},
              {"month_name", monthName(month, sw)},
              {"months", std::move(offered)},
              {"name", user ? user->name : std::string()},
              {"phone", user ? user->phone : std::string()},
              {"opening", opening},
              {"closing", opening + in - out},
              {"in", in},
              {"out", out},
              {"entries", std::move(entries)},
              {"printed_at", dateOf(now) + " UTC"}};
}

void seedStatementDemo(World& world, const std::vector<std::string>& userIds) {
  const std::string thisMonth = isoOf(chatsOf(world).tick()).substr(0, 7);
  const std::string twoBack = monthBefore(thisMonth, 2), oneBack = monthBefore(thisMonth, 1);
  LedgerWorld& ledger = ledgerOf(world);
  for (const std::string& userId : userIds) {
    openWallet(world, userId);
    std::vector<LedgerEntry>& book = ledger.wallets[userId];
    // Ids come from the ledger's shared counter. The braced list below is evaluated in order, so
    // they rise with the dates.
    const auto entry = [&](const std::string& month, const char* day, const char* kind, long long change,
                           const char* who, const char* note) {
      return LedgerEntry{"e" + std::to_string(++ledger.lastId), kind, change, who, note,
                         month + "-" + day + "T09:30:00.000Z"};
    };
    // The five changes cancel out: 25000 - 6500 - 5000 + 4000 - 17500 = 0.
    const std::vector<LedgerEntry> earlier{
        entry(twoBack, "03", "topup", 25000, "M-Pesa", ""),
        entry(twoBack, "14", "shop", -6500, "Duka la Mama Asha", "Unga, sukari"),
        entry(oneBack, "02", "michango", -5000, "Harusi ya Baraka", "Mchango, sehemu ya kwanza"),
        entry(oneBack, "18", "receive", 4000, "Zawadi", "Nauli, asante"),
        entry(oneBack, "27", "withdraw", -17500, "", ""),
    };
    // Put at the front because these entries are older than the ones the wallet already has.
    book.insert(book.begin(), earlier.begin(), earlier.end());
  }
}

void installStatementActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {{"wallet_statement", walletStatement}};
  handleAll(server, kActions);
}

}  // namespace zv::dev
