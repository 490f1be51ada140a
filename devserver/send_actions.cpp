/*
 * Answers the fake server's money requests: quoting and making wallet withdrawals, starting a
 * payment to the other person of a direct chat, and building receipts for transfers and
 * contributions. Balances change only through ledger entries, while a chat payment is just stored
 * in the side world under a new id, where the transfer receipt later finds it by that id. Both
 * receipts share the same row shape and check that the asker belongs to the record before showing
 * anything. installSendActions registers the quote, the receipts and the withdrawal;
 * chatTransferStart is not among them and stays callable from other files.
 */
#include "send_actions.h"

#include <algorithm>
#include <cctype>

#include "chat_world.h"
#include "ledger.h"
#include "money_once.h"
#include "michango_actions.h"
#include "michango_pay_actions.h"
#include "request_fields.h"
#include "side_world.h"
#include "wallet_actions.h"

namespace zv::dev {
namespace {

constexpr long long kChatTransferMin = 1000;
// Top limit for withdrawals and chat payments. It has nine digits, the same length amountQuery
// accepts, and at this size the fee's multiplication by 11 still fits easily in a long long.
constexpr long long kMoneyMax = 999999999;
constexpr const char* kSupportEmail = "help@zelvoran.test";

// Only the exact code "sw" counts; any other language value gets English.
bool inSwahili(const Request& request) { return request.language == "sw"; }

// Gives back one of the two pointers passed in, nothing is copied. Two results cannot be joined
// with +, so callers that build a sentence wrap the first piece in std::string.
const char* pick(const Request& request, const char* english, const char* swahili) {
  return inSwahili(request) ? swahili : english;
}

// The number without blanks and dashes when it is a Tanzanian mobile number; else "".
std::string tzNumber(const std::string& typed) {
  std::string rest;
  for (const char c : typed)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '-') rest += c;
  // `at` is the length of the prefix and 0 means none was recognised. "0755 123 456" has become
  // "0755123456": at is 1, the size is 1 + 9, and rest[1] is '7', so it passes. The size is
  // compared before rest[at] is read, which keeps the index in range.
  std::size_t at = rest.rfind("+255", 0) == 0 ? 4 : rest.rfind("255", 0) == 0 ? 3 : rest.rfind('0', 0) == 0 ? 1 : 0;
  if (at == 0 || rest.size() != at + 9 || (rest[at] != '6' && rest[at] != '7')) return {};
  for (std::size_t i = at; i < rest.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return {};
  // The prefix stays as typed, so the same phone written with 0 and with +255 gives two different
  // strings.
  return rest;
}

// Empty text, a sign, a decimal point or ten and more characters all count as no amount, and so
// does zero. The length is limited before the text is turned into a number.
std::optional<long long> amountQuery(const Request& request) {
  const std::string text = queryValue(request, "amount");
  const bool digits = !text.empty() && text.size() < 10 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  const long long amount = digits ? numberOf(text) : 0;
  if (amount < 1) return std::nullopt;
  return amount;
}

// Changes nothing and looks at neither the balance nor the minimum; `min_gets` is sent along so
// the caller can compare. The fee comes out of the amount: for 10000 it is 110, so 9890 is
// received.
Reply walletQuote(World&, const Request& request) {
  if (queryValue(request, "kind") != "withdraw") return Reply::fail(pick(request, "Unknown quote", "Bei haijulikani"));
  const std::optional<long long> amount = amountQuery(request);
  if (!amount) return Reply::fail(pick(request, "Enter the amount to withdraw.", "Andika kiasi cha kutoa."));
  const long long fee = payoutFee(*amount);
  return Reply::ok(
      {{"quote", {{"amount", *amount}, {"fee", fee}, {"gets", *amount - fee}, {"min_gets", kPayoutMin}}}});
}

// Every check comes before the first change, so a refused request uses up no id and writes no
// ledger entry. The password is checked first, so a wrong one learns nothing about the balance.
Reply walletWithdraw(World& world, const Request& request) {
  const Json body = bodyOf(request);
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("User not found", 404);
  // The password as typed, not trimmed.
  const Json* password = body.is_object() && body.contains("password") ? &body["password"] : nullptr;
  // The type is tested before the text is read, so a password sent as a number is answered as
  // wrong.
  if (!password || !password->is_string() || password->get<std::string>() != user->password)
    return Reply::fail(pick(request, "Wrong password.", "Nenosiri si sahihi."), 403);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 1 || *amount > kMoneyMax)
    return Reply::fail(pick(request, "Enter the amount to withdraw.", "Andika kiasi cha kutoa."));
  const std::optional<long long> balance = walletOf(world, user->id);
  if (!balance) return Reply::fail(pick(request, "You have no wallet yet", "Bado huna wallet"));
  // The fee is not added here, because it is taken out of the amount: the whole balance can be
  // withdrawn.
  if (*amount > *balance)
    return Reply::fail(std::string(pick(request, "Your wallet has ", "Wallet yako ina ")) + tshText(*balance) + ".");
  const long long fee = payoutFee(*amount);
  // The minimum applies to what reaches the phone after the fee, not to the amount asked for.
  if (*amount - fee < kPayoutMin)
    return Reply::fail(std::string(pick(request, "Tovirex sends at least ", "Tovirex inatuma angalau ")) +
                       tshText(kPayoutMin) + pick(request, " to a phone.", " kwenye simu."));
  LedgerWorld& ledger = ledgerOf(world);
  const std::string id = "wd" + std::to_string(++ledger.lastId);
  long long left = addEntry(world, user->id, "withdraw", -*amount, user->phone, id);
  Json withdrawal{{"id", id}, {"status", "pending"}, {"amount", *amount}, {"fee", fee}, {"gets", *amount - fee},
                  {"to", user->phone}};
  // Amounts ending in 999 play the failing payout, so a test can choose the outcome. For 5999 the
  // ledger gets -5999 and then +5999 under the same id, and `left` is taken again from the second
  // entry so that the reply shows the restored balance.
  if (*amount % 1000 == 999) {
    // The payout failed: the money goes back at once.
    left = addEntry(world, user->id, "withdraw_back", *amount, user->phone, id);
    withdrawal["status"] = "failed";
    withdrawal["reason"] = pick(request, "The network did not take the payout.", "Mtandao haukupokea malipo.");
  }
  return Reply::ok({{"balance", left}, {"withdrawal", std::move(withdrawal)}});
}

// `reason` is left out when empty, so its presence tells the reader there is something to show.
Json transferRecordOf(const MichangoTransfer& transfer) {
  Json out{{"id", transfer.id}, {"status", transfer.status}, {"amount", transfer.amount}, {"total", transfer.total}};
  if (!transfer.reason.empty()) out["reason"] = transfer.reason;
  return out;
}

// The value keeps its JSON type: amounts go out as bare numbers, which is why their labels carry
// the currency.
Json receiptRow(const std::string& label, Json value) { return Json{{"label", label}, {"value", std::move(value)}}; }

// Any status not named here, an empty one included, reads as waiting for payment.
std::string transferStatusLabel(const Request& request, const std::string& status) {
  if (status == "delivered") return pick(request, "Delivered", "Imefika");
  if (status == "sending") return pick(request, "Sending", "Inatumwa");
  if (status == "failed") return pick(request, "Not completed", "Haikukamilika");
  return pick(request, "Waiting for payment", "Inasubiri malipo");
}

// A transfer of another user gets the same 404 as an unknown id, so the reply does not reveal that
// it exists.
Reply transferReceipt(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  const auto found = sides.transfers.find(queryValue(request, "t"));
  if (found == sides.transfers.end() || found->second.userId != request.user)
    return Reply::fail(pick(request, "Receipt not found", "Risiti haikupatikana"), 404);
  const MichangoTransfer& transfer = found->second;
  std::string to;
  // A chat payment is named after the other member, looked up again at each request; other
  // transfers take the title of their michango record. If that record is gone the name stays empty
  // and the receipt is still given.
  if (!transfer.conversationId.empty()) {
    to = userName(world, chatPayeeOf(world, request.user, transfer.conversationId));
  } else if (const auto record = sides.michango.find(transfer.michangoId); record != sides.michango.end()) {
    to = record->second.title;
  }
  Json rows = Json::array();
  rows.push_back(receiptRow(pick(request, "Paid to", "Amelipwa"), to));
  if (!transfer.toPhone.empty()) rows.push_back(receiptRow(pick(request, "Their number", "Namba yake"), transfer.toPhone));
  rows.push_back(receiptRow(pick(request, "Paid from", "Imelipwa kutoka"), transfer.phone));
  // Worked out from the two stored sums, so amount and fees always add up to the total in the next
  // row.
  rows.push_back(receiptRow(pick(request, "Fees (TSh)", "Ada (TSh)"), transfer.total - transfer.amount));
  rows.push_back(receiptRow(pick(request, "Total paid (TSh)", "Jumla iliyolipwa (TSh)"), transfer.total));
  if (!transfer.note.empty()) rows.push_back(receiptRow(pick(request, "Note", "Maelezo"), transfer.note));
  rows.push_back(receiptRow(pick(request, "Reference", "Kumbukumbu"), transfer.id));
  const std::string title = std::string(pick(request, "Payment to ", "Malipo kwa ")) + to;
  return Reply::ok({{"receipt",
                     {{"title", title},
                      {"number", "ZV-T-" + transfer.id},
                      {"amount", transfer.amount},
                      {"ok", transfer.status == "delivered"},
                      {"status_label", transferStatusLabel(request, transfer.status)},
                      {"test", ledgerOf(world).testMode},
                      {"rows", std::move(rows)},
                      {"made_at", transfer.at.empty() ? isoOf(chatsOf(world).tick()) : transfer.at},
                      {"support_email", kSupportEmail}}}});
}

// Open to the contributor and to the organiser. `michango` is read only once `contribution` is
// known to be set, so contributionOf must give both or neither.
Reply michangoReceipt(World& world, const Request& request) {
  auto [michango, contribution] = contributionOf(world, queryValue(request, "c"));
  if (!contribution || (contribution->userId != request.user && michango->organiserId != request.user))
    return Reply::fail(pick(request, "Receipt not found", "Risiti haikupatikana"), 404);
  const bool confirmed = contribution->status == "confirmed";
  Json rows = Json::array();
  rows.push_back(receiptRow(pick(request, "Paid by", "Amelipa"), userName(world, contribution->userId)));
  rows.push_back(receiptRow(pick(request, "Organiser", "Mratibu"), userName(world, michango->organiserId)));
  rows.push_back(receiptRow(pick(request, "Way", "Njia"), contribution->method));
  if (!contribution->reference.empty())
    rows.push_back(receiptRow(pick(request, "Reference", "Kumbukumbu"), contribution->reference));
  rows.push_back(receiptRow(pick(request, "Amount (TSh)", "Kiasi (TSh)"), contribution->amount));
  return Reply::ok(
      {{"receipt",
        {{"title", std::string(pick(request, "Contribution to ", "Mchango kwa ")) + michango->title},
         {"number", "ZV-C-" + contribution->id},
         {"amount", contribution->amount},
         {"ok", confirmed},
         {"status_label", confirmed ? pick(request, "Confirmed", "Imethibitishwa")
                                    : pick(request, "Not confirmed yet", "Bado haijathibitishwa")},
         {"test", ledgerOf(world).testMode},
         {"rows", std::move(rows)},
         {"made_at", isoOf(chatsOf(world).tick())},
         {"support_email", kSupportEmail}}}});
}

}  // namespace

// Integer rounding up: for 1050 the sum is 11550 + 999 = 12549, which divides to 12, where 1.1 %
// is 11.55. An exact result is not raised: 1000 gives 11.
long long payoutFee(long long amount) {
  if (amount <= 0) return 0;
  // 1.1 % is 11 thousandths; raised to the next whole shilling.
  return std::min(amount, (amount * 11 + 999) / 1000);
}

// Searches only the user's own conversations, so the id of a chat they are not in finds nobody.
// Groups are passed over too, since they have no single payee. Callers must be ready for the empty
// string.
std::string chatPayeeOf(World& world, const std::string& userId, const std::string& conversationId) {
  for (Conversation* chat : chatsOf(world).conversationsOf(userId)) {
    if (chat->id != conversationId || chat->type != "direct") continue;
    for (const ChatMember& member : chat->members)
      if (member.userId != userId) return member.userId;
  }
  return {};
}

// Records the payment without touching a wallet. The status is not set here, so the new transfer
// keeps the default of its type.
Reply chatTransferStart(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string payee = chatPayeeOf(world, request.user, idAt(body, "conv"));
  if (payee.empty()) return Reply::fail(pick(request, "Chat not found", "Chat haikupatikana"), 404);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < kChatTransferMin || *amount > kMoneyMax)
    return Reply::fail(pick(request, "Send at least TSh 1,000.", "Tuma angalau TSh 1,000."));
  const std::string phone = tzNumber(textAt(body, "phone")), toPhone = tzNumber(textAt(body, "to_phone"));
  if (phone.empty() || toPhone.empty())
    return Reply::fail(pick(request, "Enter a Tanzanian number, for example 0755 123 456.",
                            "Andika namba ya Tanzania, mfano 0755 123 456."));
  SideWorld& sides = sidesOf(world);
  MichangoTransfer transfer;
  transfer.id = "mt" + std::to_string(++sides.lastTransferId);
  transfer.userId = request.user;
  transfer.phone = phone;
  transfer.toPhone = toPhone;
  transfer.conversationId = idAt(body, "conv");
  transfer.note = trimmed(textAt(body, "note")).substr(0, 480);
  transfer.at = isoOf(chatsOf(world).tick());
  transfer.amount = *amount;
  // Here the fee goes on top of the amount, unlike a withdrawal, where it is taken out.
  transfer.total = *amount + transferFee(*amount);
  transfer.madeAt = ledgerOf(world).now();
  // The reply is built from the stored entry. The counter was raised just before, so the id is new
  // and no earlier transfer is overwritten.
  const MichangoTransfer& kept = sides.transfers[transfer.id] = transfer;
  return Reply::ok({{"transfer", transferRecordOf(kept)}});
}

void installSendActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {
      {"wallet_quote", walletQuote},
      {"transfer_receipt", transferReceipt},
      {"michango_receipt", michangoReceipt},
  };
  handleAll(server, kActions);
  // The withdrawal is the only action here that writes to the ledger, and it goes through
  // handleMoneyAll instead of handleAll.
  static const std::pair<const char*, WorldAction> kMoney[] = {{"wallet_withdraw", walletWithdraw}};
  handleMoneyAll(server, kMoney);
}

}  // namespace zv::dev
