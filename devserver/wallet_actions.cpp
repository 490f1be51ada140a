/*
 * Looks up a payee and moves money between two wallets. Both actions pass the payee through one
 * check, which refuses unknown users and the requester. A send makes all its checks before its
 * first write, then books a ledger entry on each side and records the transfer, so a refusal
 * leaves the wallets untouched.
 */
#include "wallet_actions.h"

#include "codes_world.h"
#include "ledger.h"
#include "money_once.h"
#include "request_fields.h"
#include "send_actions.h"

namespace zv::dev {
namespace {

constexpr long long kSendMax = 999999999;

// The payee of a request, or the refusal.
struct SendPayee {
  // Null exactly when refusal is set, so callers test refusal before they use it.
  User* user = nullptr;
  std::optional<Reply> refusal;
};

SendPayee sendPayeeOf(World& world, const Request& request, const std::string& id) {
  User* user = id.empty() ? nullptr : world.userById(id);
  if (!user) return {nullptr, Reply::fail(request.language == "sw" ? "Mtumiaji hakupatikana" : "User not found", 404)};
  if (user->id == request.user)
    return {nullptr, Reply::fail(request.language == "sw" ? "Huwezi kujilipa mwenyewe" : "You cannot pay yourself")};
  return {user, std::nullopt};
}

Reply walletPayee(World& world, const Request& request) {
  const SendPayee payee = sendPayeeOf(world, request, queryValue(request, "user"));
  if (payee.refusal) return *payee.refusal;
  ChatWorld& chats = chatsOf(world);
  const Conversation* direct = chats.directOf(request.user, payee.user->id);
  // A direct chat with no messages in it does not count as knowing the payee.
  const bool known = direct && !chats.idsOf(direct->id).empty();
  const auto avatar = payee.user->extra.find("avatar_url");
  return Reply::ok({{"payee",
                     {{"id", payee.user->id},
                      {"name", payee.user->name},
                      {"avatar_url", avatar != payee.user->extra.end() ? *avatar : Json(nullptr)},
                      {"phone", payee.user->phone},
                      {"known", known}}}});
}

Reply walletSend(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const bool sw = request.language == "sw";
  std::string payeeId = textAt(body, "user");
  // The chat is consulted only when no user is named; a payee found this way still goes through
  // the check below.
  if (payeeId.empty() && !idAt(body, "conv").empty()) {
    payeeId = chatPayeeOf(world, request.user, idAt(body, "conv"));
    if (payeeId.empty()) return Reply::fail(sw ? "Chat haikupatikana" : "Chat not found", 404);
  }
  const SendPayee payee = sendPayeeOf(world, request, payeeId);
  if (payee.refusal) return *payee.refusal;
  const std::optional<long long> amount = wholeAt(body, "amount");
  // The lower bound matters as much as the upper one: a negative amount would turn the two entries
  // round and take money from the payee.
  if (!amount || *amount < 1 || *amount > kSendMax)
    return Reply::fail(sw ? "Weka kiasi cha kulipa." : "Enter the amount to pay.");
  User* payer = world.userById(request.user);
  const std::optional<long long> balance = payer ? walletOf(world, payer->id) : std::nullopt;
  // A requester without an account ends here too, so payer is not null from this point on.
  if (!balance) return Reply::fail(sw ? "Bado huna wallet" : "You have no wallet yet");
  // With 1000 in the wallet and 1500 asked, the reply names TSh 1,000 as the balance and TSh 500
  // as the shortfall.
  if (*balance < *amount) {
    const std::string has = tshText(*balance), more = tshText(*amount - *balance);
    return Reply::fail(sw ? "Wallet yako ina " + has + ". Weka " + more + " zaidi."
                          : "Your wallet has " + has + ". Top up " + more + " more.");
  }
  const std::string note = trimmed(textAt(body, "note")).substr(0, 480);
  // The two entries carry opposite amounts and the same note, each under the other party's name.
  // The payer's entry gives the balance sent back in the reply.
  const long long left = addEntry(world, payer->id, "send", -*amount, payee.user->name, note);
  addEntry(world, payee.user->id, "receive", *amount, payer->name, note);
  CodesWorld& codes = codesOf(world);
  Transfer transfer;
  // The counter is raised before use, so from 0 the first id is "t1".
  transfer.id = "t" + std::to_string(++codes.lastId);
  transfer.fromId = request.user;
  transfer.toId = payee.user->id;
  transfer.amount = *amount;
  transfer.note = note;
  transfer.createdAt = isoOf(chatsOf(world).tick());
  codes.transfers.push_back(transfer);
  return Reply::ok({{"balance", left}, {"transfer_id", transfer.id}});
}

}  // namespace

std::string tshText(long long amount) {
  // Unsigned, so the most negative amount has a size too.
  const unsigned long long size = amount < 0 ? 0ULL - static_cast<unsigned long long>(amount) : amount;
  const std::string digits = std::to_string(size);
  std::string text = amount < 0 ? "-TSh " : "TSh ";
  // A comma goes before a digit when the digits left, itself included, are a multiple of three.
  // For 1500 that is at i = 1, with three left, giving 1,500; i > 0 keeps 500 from starting with a
  // comma.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

void installWalletActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {{"wallet_payee", walletPayee}};
  handleAll(server, kActions);
  // Kept apart from the plain actions because walletSend has no check for repeats of its own: each
  // run books another pair of entries.
  static const std::pair<const char*, WorldAction> kMoney[] = {{"wallet_send", walletSend}};
  handleMoneyAll(server, kMoney);
}

}  // namespace zv::dev
