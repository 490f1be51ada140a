/*
 * Keeps the debts that customers owe to sellers and answers the requests on them. A waiting debt
 * is opened or rejected by the customer; an open one becomes paid once its payments cover the
 * amount; the seller may cancel in either state. Handlers find the debt through debtOfUser, check
 * the caller's side and the status, change the debt, and then call debtChanged, which posts to the
 * direct chat and moves the stamp that debtsFor filters by. What is left is worked out from the
 * payments each time and not stored.
 */
#include "debt_actions.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "chat_world.h"
#include "dev_server.h"
#include "ledger.h"
#include "money_once.h"
#include "request_fields.h"
#include "side_world.h"
#include "wallet_actions.h"

namespace zv::dev {

namespace {

constexpr long long kDebtAmountMax = 999999999;
constexpr std::size_t kDebtNoteMax = 200;

// Reminders and cancelling are allowed in both states, while payments need "open".
bool debtOpenState(const std::string& status) { return status == "waiting" || status == "open"; }

std::string debtShopName(World& world, const std::string& sellerId) {
  // The shop records are read only if they already exist; this lookup does not create them. A
  // missing or unnamed shop falls back to the seller's user name.
  if (world.sides) {
    const auto shop = world.sides->shops.find(sellerId);
    if (shop != world.sides->shops.end() && !shop->second.name.empty()) return shop->second.name;
  }
  return userName(world, sellerId);
}

bool debtCanRemind(World& world, const Debt& debt) {
  if (!debtOpenState(debt.status)) return false;
  // Zero means never reminded. tick() counts microseconds, so the pause is compared in
  // microseconds too: a reminder at 1000000 with a pause of 60000000 allows the next from 61000000
  // on. Asking also moves the chat clock forward.
  return debt.remindedAt == 0 || chatsOf(world).tick() - debt.remindedAt >= debtsOf(world).remindPause;
}

// A year-month-day text with two-digit month and day that names a real day.
bool isDebtDay(const std::string& text) {
  // The length and dashes are checked first, so the fixed positions below exist. The digit check
  // then ensures that stoi gets plain numbers and cannot throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  // February has 29 here, and the leap rule below takes that day back in other years: 2000-02-29
  // passes, while 2100-02-29 fails because 2100 divides by 100 but not by 400.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

// Marks a change and posts its "debt" message in the chat, from `senderId`.
void debtChanged(World& world, Debt& debt, const std::string& senderId) {
  ChatWorld& chats = chatsOf(world);
  // A debt without a conversation, or whose conversation is gone, gets no message, but its stamp
  // still moves.
  const auto conversation = chats.conversations.find(debt.conversationId);
  if (conversation != chats.conversations.end())
    chats.addMessage(conversation->second, senderId, "debt", Json{{"id", debt.id}}.dump());
  // Callers change the debt before calling this, so whoever sees the new stamp also finds the new
  // state.
  debt.stamp = chats.tick();
}

// The debt of an id when the user is one of its sides; else the refusal.
std::pair<Debt*, std::optional<Reply>> debtOfUser(World& world, const std::string& id, const std::string& userId) {
  // An unknown id gives 404 and someone else's debt 403. When the second value is set, the pointer
  // is null and must not be used.
  DebtWorld& ledger = debtsOf(world);
  const auto it = ledger.debts.find(id);
  if (it == ledger.debts.end()) return {nullptr, Reply::fail("Debt not found", 404)};
  if (it->second.sellerId != userId && it->second.customerId != userId)
    return {nullptr, Reply::fail("This is not your debt", 403)};
  return {&it->second, std::nullopt};
}

// `extra` carries further reply fields, such as the `wallet` that a wallet payment adds beside the
// debt.
Reply replyWithDebt(World& world, const Debt& debt, const std::string& viewerId, Json extra = Json::object()) {
  extra["debt"] = debtRecord(world, debt, viewerId);
  return Reply::ok(extra);
}

Reply debtLedger(World& world, const Request& request) {
  long long owedToMe = 0, iOwe = 0;
  for (const auto& [id, debt] : debtsOf(world).debts) {
    if (debt.status != "open") continue;  // totals count only confirmed debts
    // Part payments lower the totals: an open debt of 50000 with 20000 paid adds 30000 here for
    // its seller.
    if (debt.sellerId == request.user) owedToMe += debt.left();
    if (debt.customerId == request.user) iOwe += debt.left();
  }
  // Stamps are above 0 once debtChanged has run, so 0 asks for the user's debts of any age, closed
  // ones included.
  return Reply::ok({{"debts", debtsFor(world, request.user, 0)},
                    {"summary", {{"owed_to_me", owedToMe}, {"i_owe", iOwe}}}});
}

Reply debtNew(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const bool sw = request.language == "sw";
  const std::string customerId = idAt(body, "user");
  if (customerId.empty() || !world.userById(customerId))
    return Reply::fail(sw ? "Mtumiaji hakupatikana" : "User not found", 404);
  if (customerId == request.user) return Reply::fail(sw ? "Huwezi kujidai mwenyewe" : "You cannot write a debt for yourself");
  // The debt's messages go to the direct chat, so one must exist. A chat that the seller deleted
  // from their list still counts.
  if (!chatsOf(world).directOf(request.user, customerId))
    return Reply::fail(sw ? "Anza chat naye kwanza" : "Start a chat with them first", 404);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 1 || *amount > kDebtAmountMax) return Reply::fail(sw ? "Andika kiasi." : "Enter the amount.");
  // The due day is optional, but a text that is given must name a real day.
  const std::string dueOn = textAt(body, "due_on");
  if (!dueOn.empty() && !isDebtDay(dueOn)) return Reply::fail(sw ? "Tarehe si sahihi" : "That date is not valid");
  const Debt& debt = addDebt(world, request.user, customerId, *amount, trimmed(textAt(body, "note")).substr(0, kDebtNoteMax), dueOn);
  return replyWithDebt(world, debt, request.user);
}

Reply debtAnswer(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [debt, refusal] = debtOfUser(world, idAt(body, "id"), request.user);
  if (refusal) return *refusal;
  if (debt->customerId != request.user) return Reply::fail("Only the customer answers a debt", 403);
  const std::optional<bool> accept = flagAt(body, "accept");
  // A missing or unreadable `accept` is an error and is not taken as a rejection.
  if (!accept) return Reply::fail("accept is needed");
  // An answer is final: a second one gets 409 and posts nothing.
  if (debt->status != "waiting") return Reply::fail("This debt was already answered", 409);
  debt->status = *accept ? "open" : "rejected";
  debtChanged(world, *debt, request.user);
  return replyWithDebt(world, *debt, request.user);
}

Reply debtRemind(World& world, const Request& request) {
  auto [debt, refusal] = debtOfUser(world, idAt(bodyOf(request), "id"), request.user);
  if (refusal) return *refusal;
  if (debt->sellerId != request.user) return Reply::fail("Only the shop sends reminders", 403);
  if (!debtCanRemind(world, *debt))
    return Reply::fail(request.language == "sw" ? "Umeshakumbusha hivi karibuni. Jaribu baadaye."
                                                : "You sent a reminder a short while ago. Try again later.",
                       429);
  debtChanged(world, *debt, request.user);
  // Taken after debtChanged, which has just set the stamp; before it, this would be the time of an
  // earlier change. The `can_remind` in the reply is thus worked out from this reminder.
  debt->remindedAt = debt->stamp;
  return replyWithDebt(world, *debt, request.user);
}

Reply debtCancel(World& world, const Request& request) {
  auto [debt, refusal] = debtOfUser(world, idAt(bodyOf(request), "id"), request.user);
  if (refusal) return *refusal;
  if (debt->sellerId != request.user) return Reply::fail("Only the shop cancels a debt", 403);
  if (!debtOpenState(debt->status)) return Reply::fail("This debt is closed already", 409);
  // left() gives 0 from now on, while the payments already made stay in the record.
  debt->status = "cancelled";
  debtChanged(world, *debt, request.user);
  return replyWithDebt(world, *debt, request.user);
}

// `shop_debt_pay` (the customer, from the wallet) and `shop_debt_cash` (the seller, cash received).
Reply debtPayment(World& world, const Request& request, bool cash) {
  const Json body = bodyOf(request);
  const bool sw = request.language == "sw";
  auto [debt, refusal] = debtOfUser(world, idAt(body, "id"), request.user);
  if (refusal) return *refusal;
  // The two ways to pay belong to opposite sides: the seller records cash received, and the
  // customer pays from their own wallet.
  if (cash ? debt->sellerId != request.user : debt->customerId != request.user)
    return Reply::fail(cash ? "Only the shop records cash" : "Only the customer pays a debt", 403);
  if (debt->status != "open")
    return Reply::fail(sw ? "Deni hili haliwezi kulipwa sasa" : "This debt cannot be paid now", 409);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 1) return Reply::fail(sw ? "Andika kiasi." : "Enter the amount.");
  // With 50000 owed and 20000 paid, 30000 is accepted and 30001 refused, so a payment cannot bring
  // the sum above the amount.
  if (*amount > debt->left())
    return Reply::fail(sw ? "Kiasi kinazidi kilichobaki (" + tshText(debt->left()) + ")"
                          : "That is more than what is left (" + tshText(debt->left()) + ")");
  Json extra = Json::object();
  if (!cash) {
    // The balance is checked before anything is written, so a refusal leaves both wallets and the
    // debt as they were. With 5000 in the wallet and 8000 to pay, the text asks for 3000 more.
    const std::optional<long long> balance = walletOf(world, request.user);
    if (!balance) return Reply::fail(sw ? "Bado huna wallet" : "You have no wallet yet");
    if (*balance < *amount)
      return Reply::fail(sw ? "Wallet yako ina " + tshText(*balance) + ". Weka " + tshText(*amount - *balance) + " zaidi."
                            : "Your wallet has " + tshText(*balance) + ". Top up " + tshText(*amount - *balance) + " more.");
    const std::string shop = debtShopName(world, debt->sellerId);
    // The same amount leaves the customer and reaches the seller as two entries. Only the
    // customer's goes into the reply, since the customer is the one asking.
    extra["wallet"] = addEntry(world, request.user, "debt", -*amount, shop, debt->note);
    addEntry(world, debt->sellerId, "debt_in", *amount, userName(world, request.user), debt->note);
  }
  debt->payments.push_back({*amount, cash ? "cash" : "wallet", isoOf(chatsOf(world).tick())});
  // left() counts the payment just added, so this must follow the push. It must also come before
  // debtChanged, so that the new stamp covers the final status.
  if (debt->left() <= 0) debt->status = "paid";
  debtChanged(world, *debt, request.user);
  return replyWithDebt(world, *debt, request.user, std::move(extra));
}

Reply debtPay(World& world, const Request& request) { return debtPayment(world, request, false); }
Reply debtCash(World& world, const Request& request) { return debtPayment(world, request, true); }

}  // namespace

long long Debt::paid() const {
  long long sum = 0;
  for (const DebtPayment& payment : payments) sum += payment.amount;
  return sum;
}

long long Debt::left() const {
  // Nothing is owed on a cancelled or rejected debt, whatever was paid. A waiting one still
  // reports its amount, which is why debtLedger skips it by status.
  if (status == "cancelled" || status == "rejected") return 0;
  return std::max(0LL, amount - paid());
}

DebtWorld& debtsOf(World& world) {
  if (!world.debts) world.debts = std::make_shared<DebtWorld>();
  return *world.debts;
}

// Stores a debt and announces it in the chat from the seller. Amount and day are taken as they
// come, so the checks are the caller's part.
Debt& addDebt(World& world, const std::string& sellerId, const std::string& customerId, long long amount,
              const std::string& note, const std::string& dueOn) {
  DebtWorld& ledger = debtsOf(world);
  ChatWorld& chats = chatsOf(world);
  Debt debt;
  debt.id = "d" + std::to_string(++ledger.lastId);
  // Ids and numbers grow together: the first debt is "d1" with number 101.
  debt.number = 100 + ledger.lastId;
  debt.sellerId = sellerId;
  debt.customerId = customerId;
  // Without a direct chat the conversation id stays empty, and debtChanged then posts nothing.
  if (const Conversation* direct = chats.directOf(sellerId, customerId)) debt.conversationId = direct->id;
  debt.amount = amount;
  debt.note = note;
  debt.dueOn = dueOn;
  debt.createdAt = isoOf(chats.tick());
  Debt& stored = ledger.debts[debt.id] = std::move(debt);
  // This must work on the stored debt, as the local one has been moved from and its stamp would be
  // lost.
  debtChanged(world, stored, sellerId);
  return stored;
}

Json debtRecord(World& world, const Debt& debt, const std::string& viewerId) {
  // Any viewer other than the seller is shown as the customer, so callers pass one of the two
  // sides.
  const bool seller = debt.sellerId == viewerId;
  Json payments = Json::array();
  for (const DebtPayment& payment : debt.payments)
    payments.push_back({{"amount", payment.amount}, {"method", payment.method}, {"at", payment.at}});
  Json out{{"id", debt.id},
           {"number", debt.number},
           {"role", seller ? "seller" : "customer"},
           {"status", debt.status},
           {"amount", debt.amount},
           {"paid", debt.paid()},
           {"left", debt.left()},
           {"note", debt.note}};
  // The field is left out, not sent empty, when no day was agreed.
  if (!debt.dueOn.empty()) out["due_on"] = debt.dueOn;
  out["created_at"] = debt.createdAt;
  out["conversation_id"] = debt.conversationId;
  out["shop"] = {{"id", debt.sellerId}, {"name", debtShopName(world, debt.sellerId)}};
  // A deleted customer's account leaves no name.
  if (world.userById(debt.customerId)) out["customer"] = {{"id", debt.customerId}, {"name", userName(world, debt.customerId)}};
  out["payments"] = std::move(payments);
  out["can_remind"] = seller && debtCanRemind(world, debt);
  return out;
}

Json debtsFor(World& world, const std::string& userId, long long since) {
  Json out = Json::array();
  // Reading does not create the ledger; a world without debts gives an empty list.
  if (!world.debts) return out;
  std::vector<const Debt*> mine;
  // The comparison is strict, so a debt stamped exactly `since` is taken as already delivered.
  for (const auto& [id, debt] : world.debts->debts)
    if ((debt.sellerId == userId || debt.customerId == userId) && debt.stamp > since) mine.push_back(&debt);
  // Newest first, by number and not by id text, where "d10" would sort before "d2".
  std::sort(mine.begin(), mine.end(), [](const Debt* a, const Debt* b) { return a->number > b->number; });
  for (const Debt* debt : mine) out.push_back(debtRecord(world, *debt, userId));
  return out;
}

void installDebtActions(DevServer& server) {
  static constexpr std::pair<const char*, WorldAction> kActions[] = {
      {"shop_debts", debtLedger},       {"shop_debt_answer", debtAnswer},
      {"shop_debt_remind", debtRemind}, {"shop_debt_cancel", debtCancel},
  };
  // Repeating these writes no second debt or payment: the list only reads, and an answer or cancel
  // that is sent again is stopped by the status check.
  handleAll(server, kActions);
  // Each writes or pays money once per client_ref.
  static constexpr std::pair<const char*, WorldAction> kMoney[] = {
      {"shop_debt_new", debtNew}, {"shop_debt_pay", debtPay}, {"shop_debt_cash", debtCash}};
  handleMoneyAll(server, kMoney);
}

void seedDemoDebts(World& world, const std::vector<std::string>& userIds) {
  // The names below refer to the first three ids, so a shorter list adds nothing.
  if (userIds.size() < 3) return;
  const std::string &neema = userIds[0], &baraka = userIds[1], &zawadi = userIds[2];
  // Days around today, as the seller's form writes them.
  const auto day = [](int fromToday) {
    std::time_t when = std::time(nullptr) + fromToday * 86400LL;
    std::tm local{};
    localtime_r(&when, &local);
    // Ten characters for the day and one for the closing zero.
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text);
  };
  Debt& late = addDebt(world, zawadi, neema, 8000, "Mafuta ya kupikia", day(-3));
  late.status = "open";
  // Sent from the customer, as debtAnswer does when a customer accepts.
  debtChanged(world, late, neema);
  // The newest card of the chat: a debt the first account has yet to confirm.
  addDebt(world, zawadi, neema, 15000, "Sukari na mchele", day(7));
  if (chatsOf(world).directOf(zawadi, baraka)) {
    Debt& half = addDebt(world, zawadi, baraka, 50000, "Unga, sabuni na chai");
    half.status = "open";
    // A part payment with the debt still open: 20000 of 50000 paid leaves 30000.
    half.payments.push_back({20000, "cash", isoOf(chatsOf(world).tick())});
    debtChanged(world, half, zawadi);
  }
}

}  // namespace zv::dev
