/*
 * Wraps world actions so that a repeated request is answered from a stored reply instead of
 * running again, and adds up the world's money to test that none appeared or vanished. Both
 * wrappers share the ledger's `seen` map; the money one also compares a digest of the content and
 * checks the books after an action has run. Money that enters or leaves without a wallet entry has
 * to be reported through moneyCameIn or moneyWentOut, or that check fails.
 */
#include "money_once.h"

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "ledger.h"
#include "side_world.h"

namespace zv::dev {
namespace {

// A value in one spelling: members sorted, and the items of each list too. The lists of the money
// actions are sets (an order's lines), so lines in another order are the same content.
nlohmann::json oneSpelling(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();  // sorted members
    for (const auto& [name, item] : value.items()) out[name] = oneSpelling(item);
    return out;
  }
  if (!value.is_array()) return value;
  // Inner values are brought to one spelling before their list is sorted, so [[2,1],[0]] and
  // [[0],[1,2]] both end as [[0],[1,2]].
  std::vector<nlohmann::json> items;
  for (const auto& item : value) items.push_back(oneSpelling(item));
  std::sort(items.begin(), items.end());
  return items;
}

// The request's content without its reference, in one spelling whatever the order it was written in.
std::string contentDigest(Json body) {
  // `body` is a copy, so the caller's request keeps its reference.
  body.erase("client_ref");
  const std::string canonical = oneSpelling(nlohmann::json(body)).dump();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest);
  // These are raw bytes that may include zeros, hence the explicit length.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The key of a reference's record.
std::string keptKey(const Request& request, const std::string& ref) {
  // User and action are part of the key, so equal references from two users, or for two actions,
  // do not meet.
  return request.user + '\n' + request.action + '\n' + ref;
}

void checkBooks(World& world, const Request& request) {
  LedgerWorld& ledger = ledgerOf(world);
  // Only the first fault is kept, since a later action would find the same imbalance and hide
  // where it began.
  if (ledger.booksFault.empty() && !booksOf(world).balanced()) ledger.booksFault = "after " + request.action;
}

}  // namespace

Reply runMoneyOnce(World& world, const Request& request, WorldAction action) {
  const Json body = bodyOf(request);
  const std::string ref = textAt(body, "client_ref");
  if (ref.empty()) {
    Reply reply = action(world, request);
    checkBooks(world, request);
    return reply;
  }
  LedgerWorld& ledger = ledgerOf(world);
  const std::string key = keptKey(request, ref);
  const std::string digest = contentDigest(body);
  if (const auto seen = ledger.seen.find(key); seen != ledger.seen.end()) {
    if (seen->second.digest == digest) return seen->second.reply;
    return Reply::fail(request.language == "sw" ? "Kumbukumbu hii ya malipo imeshatumika kwa malipo mengine."
                                                : "This payment reference was already used for another payment.",
                       409);
  }
  Reply reply = action(world, request);
  checkBooks(world, request);
  if (reply.status == 200) ledger.seen.emplace(key, KeptReply{digest, reply});
  return reply;
}

Reply runCreateOnce(World& world, const Request& request, WorldAction action) {
  const std::string ref = textAt(bodyOf(request), "client_ref");
  if (ref.empty()) return action(world, request);
  LedgerWorld& ledger = ledgerOf(world);
  const std::string key = keptKey(request, ref);
  if (const auto seen = ledger.seen.find(key); seen != ledger.seen.end()) return seen->second.reply;
  Reply reply = action(world, request);
  // The digest stays empty because this path does not compare content.
  if (reply.status == 200) ledger.seen.emplace(key, KeptReply{{}, reply});
  return reply;
}

// A wallet order of 10,000 moves that sum from `wallets` to `kept`; once finished it becomes 9,800
// for the seller and 200 in `fees`, so the left side of the balance does not change.
Books booksOf(World& world) {
  LedgerWorld& ledger = ledgerOf(world);
  Books books;
  books.in = ledger.moneyIn;
  books.out = ledger.moneyOut;
  books.fees = ledger.fees;
  for (const auto& [userId, entries] : ledger.wallets)
    for (const LedgerEntry& entry : entries) books.wallets += entry.change;
  if (world.sides) {
    for (const auto& [id, michango] : world.sides->michango) books.kept += michango.available;
    for (const auto& [id, order] : world.sides->orders)
      if (order.method == "wallet" && !order.refunded && !order.paidOut) books.kept += order.total;
  }
  return books;
}

std::string booksFault(World& world) { return ledgerOf(world).booksFault; }

void moneyCameIn(World& world, long long amount) { ledgerOf(world).moneyIn += amount; }
void moneyWentOut(World& world, long long amount) { ledgerOf(world).moneyOut += amount; }

}  // namespace zv::dev
