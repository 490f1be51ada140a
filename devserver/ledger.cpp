/*
 * Holds money as lists of wallet entries and works out a balance by summing them, so no stored
 * total can drift. A top-up starts as a "collecting" payment that leaves the wallet alone;
 * settleTopUp later marks it paid or failed and adds the entry only when paid. It is reached both
 * from the status request and from settleDuePayments, which follows the money clock. Reads and
 * changes go through walletOf and openWallet, which first take over a balance written straight
 * into the profile.
 */
#include "ledger.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>

#include "michango_pay_actions.h"
#include "money_once.h"
#include "request_fields.h"
#include "send_actions.h"
#include "wallet_actions.h"

namespace zv::dev {
namespace {

constexpr long long kTopUpMin = 1000;
constexpr long long kTopUpMax = 999999999;
constexpr std::size_t kEntriesShown = 50;

// One counter serves all prefixes, so a payment "tu7" may be followed by an entry "e8".
std::string nextLedgerId(LedgerWorld& ledger, const char* prefix) { return prefix + std::to_string(++ledger.lastId); }

// A number written straight into the profile (older seeding and tests) sets the balance: the wallet
// opens when needed and one entry brings it there.
void adoptProfileWallet(World& world, const std::string& userId) {
  User* user = world.userById(userId);
  if (!user) return;
  const auto field = user->extra.find("wallet");
  if (field == user->extra.end()) return;
  const std::optional<long long> balance =
      field->is_number() ? std::optional<long long>(field->get<long long>()) : std::nullopt;
  // The field must go before setWallet runs: that calls walletOf and openWallet, which come back
  // here and would recurse without end if it were still there. A value that is not a number is
  // dropped and opens no wallet.
  user->extra.erase("wallet");
  if (balance) setWallet(world, userId, *balance);
}

bool sayInSwahili(const Request& request) { return request.language == "sw"; }

// A Tanzanian mobile number, as the app checks it.
bool tanzanianNumber(const std::string& typed) {
  std::string rest;
  for (const char c : typed)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '-') rest += c;
  std::size_t at = 0;
  if (rest.rfind("+255", 0) == 0)
    at = 4;
  else if (rest.rfind("255", 0) == 0)
    at = 3;
  else if (rest.rfind("0", 0) == 0)
    at = 1;
  else
    return false;
  // What follows the prefix must be nine digits starting with 6 or 7: "0755 123 456" becomes
  // "0755123456", `at` is 1 and "755123456" is left. The length is tested first so that rest[at]
  // exists.
  if (rest.size() - at != 9 || (rest[at] != '6' && rest[at] != '7')) return false;
  for (std::size_t i = at; i < rest.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  return true;
}

std::string digitsOf(const std::string& typed) {
  std::string digits;
  for (const char c : typed)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

// The record the app sees. The planned `outcome` is left out, and `reason` appears only once a
// payment has failed.
Json topUpRecord(const TopUpPayment& payment) {
  Json out{{"id", payment.id},         {"status", payment.status}, {"amount", payment.amount},
           {"total", payment.total},   {"phone", payment.phone},   {"at", payment.at}};
  if (!payment.reason.empty()) out["reason"] = payment.reason;
  return out;
}

Reply wallet(World& world, const Request& request) {
  // Reading opens no wallet: without one the record is empty with balance 0.
  const long long balance = walletOf(world, request.user).value_or(0);
  LedgerWorld& ledger = ledgerOf(world);
  static const std::vector<LedgerEntry> kNoEntries;
  // Looked up after walletOf, which may just have opened this wallet from a profile number.
  const auto found = ledger.wallets.find(request.user);
  const std::vector<LedgerEntry>& book = found == ledger.wallets.end() ? kNoEntries : found->second;
  Json pending = Json::array();
  for (const auto& [id, payment] : ledger.topUps)
    if (payment.userId == request.user && payment.status == "collecting")
      pending.push_back({{"kind", "topup"}, {"amount", payment.amount}, {"at", payment.at}});
  Json entries = Json::array();
  // Entries are stored oldest first, so walking backwards shows the newest 50.
  for (auto entry = book.rbegin(); entry != book.rend() && entries.size() < kEntriesShown; ++entry) {
    // The sign is dropped: a change of -5000 is shown as 5000, and `kind` is what the app gets to
    // tell entries apart.
    Json item{{"id", entry->id}, {"kind", entry->kind}, {"amount", entry->change < 0 ? -entry->change : entry->change}};
    if (!entry->who.empty()) item["who"] = entry->who;
    if (!entry->note.empty()) item["note"] = entry->note;
    item["at"] = entry->at;
    entries.push_back(std::move(item));
  }
  return Reply::ok({{"wallet",
                     {{"balance", balance},
                      {"test", ledger.testMode},
                      {"pending", std::move(pending)},
                      {"invite", {{"reward", 1000}, {"min_topup", 5000}, {"joined", 0}, {"earned", 0}}},
                      {"entries", std::move(entries)},
                      {"limits", {{"topup_min", kTopUpMin}, {"collect_percent", 3}, {"collect_fixed", 49.98},
                                  {"payout_percent", kPayoutPercent}, {"payout_fixed", 0}, {"payout_min", kPayoutMin}}}}}});
}

// Settles a prompt once, at the status request that settles it or when the clock has taken as many
// steps, whichever comes first: only a payment still collecting moves on.
void settleTopUp(World& world, TopUpPayment& payment) {
  const LedgerWorld& ledger = ledgerOf(world);
  // The status check makes settling repeatable: once paid or failed, later calls return here and
  // the money is not added again.
  if (payment.status != "collecting" || payment.outcome == "never") return;
  // Requests and clock steps are compared, not added. With `settleOn` 2, one request after 5 s
  // gives max(1, 1) and waits; after 8 s it gives max(1, 2) and settles.
  if (std::max(payment.asked, ledger.stepsSince(payment.madeAt)) < ledger.settleOn) return;
  payment.status = payment.outcome;
  // The wallet receives `amount`; the fee is only part of `total`, which the payer is charged.
  if (payment.status == "paid")
    addEntry(world, payment.userId, "topup", payment.amount, payment.phone);
  else
    payment.reason = "The payment was cancelled on the phone.";
}

Reply topUp(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const bool sw = sayInSwahili(request);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < kTopUpMin || *amount > kTopUpMax)
    return Reply::fail(sw ? "Weka angalau " + tshText(kTopUpMin) + "." : "Top up at least " + tshText(kTopUpMin) + ".");
  const std::string phone = textAt(body, "phone");
  if (!tanzanianNumber(phone))
    return Reply::fail(sw ? "Andika namba ya Tanzania, mfano 0755 123 456."
                          : "Enter a Tanzanian number, for example 0755 123 456.");
  LedgerWorld& ledger = ledgerOf(world);
  TopUpPayment payment;
  payment.id = nextLedgerId(ledger, "tu");
  payment.userId = request.user;
  payment.phone = phone;
  payment.amount = *amount;
  payment.total = *amount + collectFee(*amount);
  const std::string digits = digitsOf(phone);
  // The ending is decided now from the digits alone, so "0755 123 000" fails despite its spaces.
  payment.outcome = digits.ends_with("000") ? "failed" : digits.ends_with("999") ? "never" : "paid";
  payment.at = isoOf(chatsOf(world).tick());
  // Settling counts from this money clock; `at` above is only the time shown, taken from the
  // chats' clock.
  payment.madeAt = ledger.now();
  // Built before the payment is moved into the map, which would leave its strings unspecified.
  const Reply reply = Reply::ok({{"topup", topUpRecord(payment)}});
  ledger.topUps[payment.id] = std::move(payment);
  return reply;
}

Reply topUpStatus(World& world, const Request& request) {
  LedgerWorld& ledger = ledgerOf(world);
  const auto found = ledger.topUps.find(queryValue(request, "id"));
  // Someone else's payment gets the same answer as an unknown id, so the reply does not tell that
  // it exists.
  if (found == ledger.topUps.end() || found->second.userId != request.user)
    return Reply::fail(sayInSwahili(request) ? "Malipo hayakupatikana" : "Top-up not found", 404);
  TopUpPayment& payment = found->second;
  // Counted before settling, so the second request itself settles the payment and already reports
  // the new status and balance.
  ++payment.asked;
  settleTopUp(world, payment);
  Json out{{"topup", topUpRecord(payment)}};
  if (const std::optional<long long> balance = walletOf(world, request.user)) out["balance"] = *balance;
  return Reply::ok(out);
}

}  // namespace

long long wallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

long long LedgerWorld::now() const { return clock ? clock() : 0; }

// Whole steps only: 9,000,000 microseconds at 4,000,000 a step are 2. A clock set back gives 0.
int LedgerWorld::stepsSince(long long madeAt) const {
  long long elapsed = 0;
  // The subtraction can overflow upwards only when `madeAt` is negative, which counts as the
  // longest wait; otherwise it overflowed downwards and no time has passed.
  if (__builtin_sub_overflow(now(), madeAt, &elapsed)) elapsed = madeAt < 0 ? LLONG_MAX : 0;
  if (elapsed <= 0 || stepMicros <= 0) return 0;
  return static_cast<int>(std::min<long long>(elapsed / stepMicros, INT_MAX));
}

void settleDuePayments(World& world) {
  // Without a running money clock nothing falls due: prompts settle at their status requests alone.
  if (!world.ledger || !world.ledger->clock) return;
  // Settling adds wallet entries but neither adds nor removes top-ups, so the loop's iterators
  // stay valid.
  for (auto& [id, payment] : world.ledger->topUps) settleTopUp(world, payment);
  settleDueTransfers(world);
}

LedgerWorld& ledgerOf(World& world) {
  if (!world.ledger) world.ledger = std::make_shared<LedgerWorld>();
  return *world.ledger;
}

// No wallet gives nullopt, while an open wallet without entries gives 0. Unlike walletOf it
// changes nothing, so a number waiting in the profile is not counted.
std::optional<long long> bookBalance(const LedgerWorld& ledger, const std::string& userId) {
  const auto book = ledger.wallets.find(userId);
  if (book == ledger.wallets.end()) return std::nullopt;
  long long sum = 0;
  for (const LedgerEntry& entry : book->second) sum += entry.change;
  return sum;
}

std::optional<long long> walletOf(World& world, const std::string& userId) {
  LedgerWorld& ledger = ledgerOf(world);
  adoptProfileWallet(world, userId);
  return bookBalance(ledger, userId);
}

void openWallet(World& world, const std::string& userId) {
  LedgerWorld& ledger = ledgerOf(world);
  adoptProfileWallet(world, userId);
  // operator[] creates the empty list when it is absent and leaves an existing wallet as it is.
  ledger.wallets[userId];
}

long long addEntry(World& world, const std::string& userId, const std::string& kind, long long change,
                   const std::string& who, const std::string& note) {
  // Opening first also takes over a profile number before the new entry. Taken over afterwards,
  // that number would set the balance and cancel the entry out.
  openWallet(world, userId);
  LedgerWorld& ledger = ledgerOf(world);
  ledger.wallets[userId].push_back({nextLedgerId(ledger, "e"), kind, change, who, note, isoOf(chatsOf(world).tick())});
  if (kind == "topup" || kind == "bonus" || kind == "withdraw_back") ledger.moneyIn += change;
  // A withdrawal's change is negative, so subtracting it raises the total: -2000 adds 2000 to
  // `moneyOut`.
  if (kind == "withdraw") ledger.moneyOut -= change;
  return *walletOf(world, userId);
}

void setWallet(World& world, const std::string& userId, long long balance) {
  const long long now = walletOf(world, userId).value_or(0);
  // Opens the wallet even when the balance is already right, so setting 0 for someone without a
  // wallet gives an empty one.
  openWallet(world, userId);
  // Only the difference is booked: going from 3000 to 1000 adds a "withdraw" of -2000.
  if (balance != now) addEntry(world, userId, balance > now ? "topup" : "withdraw", balance - now);
}

long long collectFee(long long amount) {
  // In cents, exactly: 3 % of the amount is amount x 3 cents; TSh 49.98 is 4998 cents.
  const long long cents = amount * 3 + 4998;
  // Adding 99 before the division rounds up: for 1000 the fee is 3000 + 4998 = 7998 cents, and
  // 8097 / 100 gives TSh 80.
  return (cents + 99) / 100;
}

void installLedgerActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {{"wallet", wallet},
                                                                 {"wallet_topup_status", topUpStatus}};
  handleAll(server, kActions);
  // Registered apart from the reads because this action starts a payment and must run once per
  // `client_ref`.
  static const std::pair<const char*, WorldAction> kMoney[] = {{"wallet_topup", topUp}};
  handleMoneyAll(server, kMoney);
}

}  // namespace zv::dev
