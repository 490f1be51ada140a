/*
 * Takes payments into a Michango or a money request on the fake server by wallet, phone prompt,
 * claim or automatic transfer. These ways in share payInOf, which reads the body and refuses a
 * record, payer or amount that does not fit before the handler writes anything. A wallet payment
 * counts at once, while prompts and transfers are stored unfinished and moved on later. That move
 * has two triggers, the client's status request and settleDueTransfers on the money clock. Both
 * run settlePrompt or moveTransfer, which test the stored status first, so a payment is counted
 * once.
 */
#include "michango_pay_actions.h"

#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "ledger.h"
#include "money_once.h"
#include "michango_actions.h"
#include "request_fields.h"
#include "send_actions.h"
#include "side_world.h"
#include "wallet_actions.h"

namespace zv::dev {
namespace {

// Holds for prompts and automatic transfers; wallet payments and claims may go down to TSh 1.
constexpr long long kMobilePayMinimum = 1000;
constexpr long long kPayMaximum = 999999999;

bool endsWith(const std::string& text, const char* tail) {
  const std::string end(tail);
  // The length is tested first because size() is unsigned: for "00" against "000" the subtraction
  // would wrap round and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The payer's number without blanks, for the scripted outcomes.
std::string bareNumber(const std::string& phone) {
  // "0712 000-998" becomes "0712000998", so blanks and dashes among the last digits cannot hide a
  // scripted ending. A text of nothing but blanks and dashes becomes empty, which the callers
  // refuse.
  std::string out;
  for (const char c : phone)
    if (c != ' ' && c != '-') out += c;
  return out;
}

// A payment into the record named by the body's `idKey`: an open record the payer may see and an
// amount of 1 to 999,999,999; or the refusal.
struct PayIn {
  Json body;
  // To be used only when `refusal` is empty, so every handler tests that first.
  Michango* michango = nullptr;
  long long amount = 0;
  std::optional<Reply> refusal;
};

PayIn payInOf(World& world, const Request& request, const char* idKey) {
  PayIn payment;
  payment.body = bodyOf(request);
  MichangoFound found = findMichangoFor(world, idAt(payment.body, idKey), request.user);
  const std::optional<long long> amount = wholeAt(payment.body, "amount");
  const bool sw = request.language == "sw";
  // The order matters: the record may be read only once findMichangoFor has not refused, and the
  // amount is judged last, so a closed record answers 409 even when the amount is missing too. A
  // request without a payerId may be paid by anyone in its chat except its organiser; with one, by
  // that user alone.
  if (found.refusal)
    payment.refusal = found.refusal;
  else if (found.michango->status == "closed")
    payment.refusal = Reply::fail(sw ? "Michango hii imefungwa" : "This Michango is closed", 409);
  else if (found.michango->kind == "request" && found.michango->organiserId == request.user)
    payment.refusal = Reply::fail(sw ? "Huwezi kujilipa mwenyewe" : "You cannot pay your own request", 400);
  else if (found.michango->kind == "request" && !found.michango->payerId.empty() &&
           found.michango->payerId != request.user)
    payment.refusal = Reply::fail(sw ? "Ombi hili si lako" : "This request is not for you", 403);
  else if (!amount || *amount < 1 || *amount > kPayMaximum)
    payment.refusal = Reply::fail(sw ? "Andika kiasi cha kulipa." : "Enter the amount to pay.", 400);
  payment.michango = found.michango;
  // A missing amount becomes 0 here, but the refusal is set in that case, so the 0 does not reach
  // the ledger.
  payment.amount = amount.value_or(0);
  return payment;
}

// Money that came in through the app: into the organiser's wallet for a request or a record paid
// into the wallet, else kept for the organiser's payout.
void creditOrganiser(World& world, Michango& michango, const std::string& payerId, long long amount) {
  // A request goes to the organiser's wallet whatever `toWallet` says.
  if (michango.kind == "request" || michango.toWallet) {
    addEntry(world, michango.organiserId, michango.kind == "request" ? "request_in" : "michango_in", amount,
             userName(world, payerId), michango.title);
    return;
  }
  // Both figures rise together, but a payout in michango_tool_actions.cpp sets `available` back to
  // 0 and leaves `held` as it is, so the two may differ afterwards.
  michango.held += amount;
  michango.available += amount;
}

Reply walletPay(World& world, const Request& request) {
  PayIn payment = payInOf(world, request, "michango");
  if (payment.refusal) return *payment.refusal;
  Michango& michango = *payment.michango;
  const bool sw = request.language == "sw";
  // The switch is ignored for a request, which can be paid from the wallet even with `tovirex`
  // off.
  if (michango.kind != "request" && !michango.tovirex)
    return Reply::fail(sw ? "Malipo kwa wallet yamezimwa kwa michango hii" : "Wallet payments are off for this Michango");
  // No wallet and an empty wallet are different answers: the first has no balance at all, the
  // second has 0 and gets the top-up text below.
  const std::optional<long long> balance = walletOf(world, request.user);
  if (!balance) return Reply::fail(sw ? "Bado huna wallet" : "You have no wallet yet");
  if (*balance < payment.amount) {
    // With 3,000 in the wallet and 5,000 to pay, `has` tells 3,000 and `more` tells 2,000.
    const std::string has = tshText(*balance), more = tshText(payment.amount - *balance);
    return Reply::fail(sw ? "Wallet yako ina " + has + ". Weka " + more + " zaidi."
                          : "Your wallet has " + has + ". Top up " + more + " more.");
  }
  // The negated amount makes this entry a debit. It comes after every refusal, since nothing below
  // would give the money back. Each side's entry carries the other side's name.
  const long long left = addEntry(world, request.user, michango.kind == "request" ? "request" : "michango",
                                  -payment.amount, userName(world, michango.organiserId), michango.title);
  creditOrganiser(world, michango, request.user, payment.amount);
  addContribution(world, michango, request.user, payment.amount, "wallet", "confirmed");
  return michangoReply(world, michango, request.user, Json{{"balance", left}});
}

Reply prompt(World& world, const Request& request) {
  PayIn payment = payInOf(world, request, "id");
  if (payment.refusal) return *payment.refusal;
  const bool sw = request.language == "sw";
  if (!payment.michango->tovirex)
    return Reply::fail(sw ? "Malipo kwa simu yamezimwa kwa michango hii" : "Payments by prompt are off for this Michango");
  if (payment.amount < kMobilePayMinimum)
    return Reply::fail(sw ? "Malipo kwa ombi yanaanzia TSh 1,000." : "Payments by prompt start at TSh 1,000.");
  const std::string phone = bareNumber(trimmed(textAt(payment.body, "phone")));
  if (phone.empty()) return Reply::fail(sw ? "Andika namba ya simu" : "Enter your phone number", 400);
  // Declined before addContribution runs, so the record gets no payment and the reply has no
  // contribution id to ask about.
  if (endsWith(phone, "000"))
    return Reply::ok({{"status", "failed"}, {"reason", "The number could not be charged."}});
  Contribution& made = addContribution(world, *payment.michango, request.user, payment.amount, "tovirex", "pending");
  // The outcome is fixed now and read later by settlePrompt: 0712 000 999 stores "never", 0712 000
  // 998 stores "fail", and any other number stores an empty outcome, which means approved.
  made.outcome = endsWith(phone, "999") ? "never" : endsWith(phone, "998") ? "fail" : "";
  // settleDueTransfers passes over prompts whose `madeAt` is 0, so without this the prompt would
  // settle only when its payer asks.
  made.madeAt = ledgerOf(world).now();
  const std::string id = made.id;
  return michangoReply(world, *payment.michango, request.user, Json{{"contribution", id}, {"status", "pending"}});
}

// Settles a payment prompt once, by its payer's number: only a prompt still pending moves on.
void settlePrompt(World& world, Michango& michango, Contribution& contribution) {
  // This test is what keeps the money from being credited twice when a status request and the
  // clock both reach the same prompt.
  if (contribution.status != "pending") return;
  if (contribution.outcome == "fail") {
    contribution.status = "failed";
  } else if (contribution.outcome != "never") {
    // An outcome of "never" matches neither branch and leaves the prompt pending. The record's
    // stamp is not touched here; the callers see to that, promptStatus through michangoReply and
    // settleDueTransfers by itself.
    contribution.status = "confirmed";
    moneyCameIn(world, contribution.amount);
    creditOrganiser(world, michango, contribution.userId, contribution.amount);
  }
}

Reply promptStatus(World& world, const Request& request) {
  auto [michango, contribution] = contributionOf(world, queryValue(request, "id"));
  // Contribution ids also cover wallet, direct and automatic payments, hence the test of the
  // method. Another user's prompt gets the same 404 as an unknown id.
  if (!contribution || contribution->userId != request.user || contribution->method != "tovirex")
    return Reply::fail("Payment not found", 404);
  settlePrompt(world, *michango, *contribution);
  return michangoReply(world, *michango, request.user, Json{{"status", contribution->status}});
}

Reply claim(World& world, const Request& request) {
  PayIn payment = payInOf(world, request, "id");
  if (payment.refusal) return *payment.refusal;
  // A claim moves no money in the app: neither a wallet nor `held` and `available` change,
  // whichever status it gets.
  const bool own = payment.michango->organiserId == request.user;
  addContribution(world, *payment.michango, request.user, payment.amount, "direct", own ? "confirmed" : "claimed")
      .reference = trimmed(textAt(payment.body, "reference")).substr(0, 30);
  return michangoReply(world, *payment.michango, request.user);
}

// The same figures as the charge of transfer_start: what is quoted is what is taken.
Json quoteOf(long long amount) {
  // For 10,000 the fee is 350 and the total 10,350. transferStart works out its total with the
  // same function.
  const long long fee = transferFee(amount);
  return Json{{"amount", amount}, {"fee", fee}, {"total", amount + fee}};
}

Reply transferQuote(World&, const Request& request) {
  const std::string text = queryValue(request, "amount");
  // Fewer than ten digits keeps the number at 999,999,999 or below, the same ceiling as
  // kPayMaximum. A sign, a blank or a decimal point fails the test and ends as amount 0, which is
  // refused.
  const bool digits = !text.empty() && text.size() < 10 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  const long long amount = digits ? numberOf(text) : 0;
  if (amount < 1) return Reply::fail(request.language == "sw" ? "Andika kiasi cha kulipa." : "Enter the amount to pay.");
  return Reply::ok({{"quote", quoteOf(amount)}});
}

// Moves a transfer on as far as its status requests or the clock have taken it, whichever is further:
// past the prompt at the first step, delivered at the second. Each step happens once.
void moveTransfer(World& world, MichangoTransfer& transfer) {
  // One status request and no time passed gives 1; no request but two clock steps gives 2.
  const int reached = std::max(transfer.asked, ledgerOf(world).stepsSince(transfer.madeAt));
  const std::string& phone = transfer.phone;
  // The two blocks are not exclusive: a transfer still collecting when `reached` is 2 becomes
  // sending here and delivered just below, in one call. A number ending in 999 is kept out of this
  // block, and one ending in 998 out of the next.
  if (reached >= 1 && transfer.status == "collecting" && !endsWith(phone, "999")) {
    if (endsWith(phone, "000")) {
      transfer.status = "failed";
      transfer.reason = "The payment was cancelled on the phone.";
    } else if (endsWith(phone, "997")) {
      transfer.status = "failed";
    } else {
      transfer.status = "sending";
    }
  }
  if (reached >= 2 && transfer.status == "sending" && !endsWith(phone, "998")) {
    // The status changes before the payment is added, so a later call finds "delivered" and adds
    // nothing. creditOrganiser is not called, because this money goes straight to the pay-to
    // account.
    transfer.status = "delivered";
    SideWorld& sides = sidesOf(world);
    const auto record = sides.michango.find(transfer.michangoId);
    // A transfer whose `michangoId` matches no record is still delivered, just without a
    // contribution.
    if (record != sides.michango.end()) {
      addContribution(world, record->second, transfer.userId, transfer.amount, "auto", "confirmed");
      record->second.stamp = chatsOf(world).tick();
    }
  }
}

Json transferRecord(const MichangoTransfer& transfer) {
  Json out{{"id", transfer.id}, {"status", transfer.status}, {"amount", transfer.amount}, {"total", transfer.total},
           {"michango", transfer.michangoId}};
  if (!transfer.reason.empty()) out["reason"] = transfer.reason;
  return out;
}

Reply transferStart(World& world, const Request& request) {
  const bool sw = request.language == "sw";
  // Without a Michango id the whole request belongs to the direct-chat transfer, which does its
  // own checks.
  if (idAt(bodyOf(request), "michango").empty()) return chatTransferStart(world, request);
  PayIn payment = payInOf(world, request, "michango");
  if (payment.refusal) return *payment.refusal;
  if (!payment.michango->autoPay)
    return Reply::fail(sw ? "Malipo ya moja kwa moja yamezimwa" : "Automatic payments are off for this Michango");
  if (payment.amount < kMobilePayMinimum)
    return Reply::fail(sw ? "Lipa angalau TSh 1,000." : "Pay at least TSh 1,000.");
  const std::string phone = bareNumber(trimmed(textAt(payment.body, "phone")));
  if (phone.empty()) return Reply::fail(sw ? "Andika namba ya simu" : "Enter your phone number", 400);
  SideWorld& sides = sidesOf(world);
  MichangoTransfer transfer;
  transfer.id = "mt" + std::to_string(++sides.lastTransferId);
  transfer.userId = request.user;
  transfer.michangoId = payment.michango->id;
  transfer.phone = phone;
  transfer.amount = payment.amount;
  // The total is fixed at the start and stored, so later status replies repeat the figure the
  // payer agreed to.
  transfer.total = payment.amount + transferFee(payment.amount);
  transfer.madeAt = ledgerOf(world).now();
  const MichangoTransfer& kept = sides.transfers[transfer.id] = transfer;
  return Reply::ok({{"transfer", transferRecord(kept)}});
}

Reply transferStatus(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  const auto found = sides.transfers.find(queryValue(request, "id"));
  if (found == sides.transfers.end() || found->second.userId != request.user)
    return Reply::fail(request.language == "sw" ? "Malipo hayakupatikana" : "Transfer not found", 404);
  MichangoTransfer& transfer = found->second;
  // Counted before moving, so the very first status request already takes the transfer past the
  // prompt.
  ++transfer.asked;
  moveTransfer(world, transfer);
  return Reply::ok({{"transfer", transferRecord(transfer)}});
}

}  // namespace

long long transferFee(long long amount) {
  // In cents: 2.5 % of the amount is amount x 2.5 cents; TSh 99.50 is 9950 cents; halves of a cent up.
  // Then raised to whole shillings: the fee is ceil(amount + exact fee) - amount.
  const long long cents = (amount * 25 + 5) / 10 + 9950;
  // Adding 99 before the division rounds up: an amount of 20 gives 50 + 9950 = 10000 cents and a
  // fee of exactly 100, while 1,001 gives 2503 + 9950 = 12453 cents and a fee of 125.
  return (cents + 99) / 100;
}

void settleDueTransfers(World& world) {
  if (!world.sides) return;
  for (auto& [id, transfer] : world.sides->transfers)
    if (transfer.status == "collecting" || transfer.status == "sending") moveTransfer(world, transfer);
  // Prompts made through michango_pay; a seeded one (made at 0) waits for its status request.
  const LedgerWorld& ledger = ledgerOf(world);
  // Prompts with the outcome "never" are left out of the test below; they would stay pending, yet
  // their record would be stamped as changed on each pass.
  for (auto& [id, michango] : world.sides->michango)
    for (Contribution& contribution : michango.contributions)
      if (contribution.method == "tovirex" && contribution.status == "pending" && contribution.outcome != "never" &&
          contribution.madeAt != 0 && ledger.stepsSince(contribution.madeAt) >= ledger.settleOn) {
        // Settling adds no contribution to the list, so the loop over it stays valid.
        settlePrompt(world, michango, contribution);
        michango.stamp = chatsOf(world).tick();  // its chat sees the payment on the next sync
      }
}

void installMichangoPayActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {
      {"michango_pay_status", promptStatus},
      {"transfer_quote", transferQuote},
      {"transfer_status", transferStatus},
  };
  // These three start no payment; the status actions may still finish one. The actions that start
  // a payment are registered through handleMoneyAll instead.
  handleAll(server, kActions);
  static const std::pair<const char*, WorldAction> kMoney[] = {
      {"wallet_pay", walletPay},
      {"michango_pay", prompt},
      {"michango_claim", claim},
      {"transfer_start", transferStart},
  };
  handleMoneyAll(server, kMoney);
}

}  // namespace zv::dev
