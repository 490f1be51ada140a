/*
 * Runs collections and money requests inside chats. One record type serves both, told apart by its
 * kind, and a chat card carrying the record's id announces it. Handlers that change a record end
 * in michangoReply, which stamps it and answers with the record as that viewer may see it;
 * michangoFor later uses the stamp to find records changed since a given point. Totals are not
 * stored: michangoRecord sums them from the contributions and pledges whenever it is called.
 */
#include "michango_actions.h"
#include "michango_tool_actions.h"

#include "ledger.h"

#include <algorithm>
#include <map>
#include <set>

#include "chat_world.h"
#include "dev_server.h"
#include "money_once.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {

namespace {

constexpr long long kPledgeMax = 999999999;  // the largest amount the app reads

// Serves both as the list of accepted networks and as the source of their labels; a key missing
// here is refused by create.
const std::map<std::string, std::string> kNetworks = {
    {"mpesa", "M-Pesa"}, {"mixx", "Mixx by Yas"}, {"airtel", "Airtel Money"},
    {"halopesa", "HaloPesa"}, {"lipa", "Lipa Namba"}, {"bank", "Bank"},
};

// A whole amount given as a number or as a text of digits; "" and absence give 0; none for anything else.
std::optional<long long> amountAt(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    if (text.empty()) return 0;
    // At most 15 digits are taken, which fits a long long with room to spare. "1500" gives 1500,
    // while "-5" or "1 500" gives none. A negative JSON number does come through, so callers must
    // test the sign themselves.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) && text.size() < 16)
      return numberOf(text);
  }
  return std::nullopt;
}

// The checks all come before the first change, so a refused request uses up no id and posts no
// card.
Reply create(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  Michango michango;
  // A direct chat makes a money request of its other member; every other chat a Michango.
  const bool direct = access.conversation->type == "direct";
  michango.kind = direct ? "request" : "michango";
  michango.title = trimmed(textAt(body, "title"));
  if (michango.title.empty()) return Reply::fail("Give it a title", 400);
  const std::optional<long long> target = amountAt(body, "target"), suggested = amountAt(body, "suggested");
  if (!target || *target < 0 || !suggested || *suggested < 0) return Reply::fail("Enter an amount", 400);
  // A request must name a sum, while a Michango may leave its target at 0.
  if (michango.kind == "request" && *target < 1) return Reply::fail("Enter an amount", 400);
  const std::string network = textAt(body, "network");
  const auto label = kNetworks.find(network);
  const std::string number = trimmed(textAt(body, "number"));
  if (label == kNetworks.end() || number.empty()) return Reply::fail("Enter the number that receives the money", 400);
  SideWorld& sides = sidesOf(world);
  ChatWorld& chats = chatsOf(world);
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.conversationId = access.conversation->id;
  michango.organiserId = request.user;
  michango.description = trimmed(textAt(body, "description"));
  michango.deadline = textAt(body, "deadline");
  michango.target = *target;
  michango.suggested = *suggested;
  // The label is copied in from kNetworks, so readers need no table of their own. phone is false
  // for "lipa" and "bank" and true for the other networks.
  michango.pay = Json{{"network", network}, {"label", label->second}, {"number", number},
                      {"name", trimmed(textAt(body, "name"))}, {"phone", network != "lipa" && network != "bank"}};
  // In a direct chat amounts are shown whatever the request says; elsewhere they stay hidden
  // unless it asks for them.
  michango.showAmounts = direct || flagAt(body, "show_amounts").value_or(false);
  michango.tovirex = flagAt(body, "tovirex").value_or(false);
  michango.autoPay = flagAt(body, "auto").value_or(false);
  michango.toWallet = flagAt(body, "to_wallet").value_or(false);
  // The payer of a request is the member of the direct chat who is not the caller.
  if (direct)
    for (const ChatMember& member : access.conversation->members)
      if (member.userId != request.user) michango.payerId = member.userId;
  // The card's text holds just the id, such as {"id":"mg7"}, so later changes to the record leave
  // the message untouched.
  const StoredMessage& card =
      chats.addMessage(*access.conversation, request.user, "michango", Json{{"id", michango.id}}.dump());
  // The record takes the card's time, so both bear the same moment. It must be set before the
  // record is moved away.
  michango.createdAt = card.createdAt;
  // The id is still intact when it is used as the key, since std::move is only a cast and the move
  // happens inside the assignment. From here on the local is spent and kept is the one to use.
  Michango& kept = sides.michango[michango.id] = std::move(michango);
  return michangoReply(world, kept, request.user);
}

// `michango_create` {conv, title, ..., client_ref}: one card per reference, as a group or a channel.
Reply createOnce(World& world, const Request& request) { return runCreateOnce(world, request, create); }

Reply getMichango(World& world, const Request& request) {
  MichangoFound found = findMichangoFor(world, queryValue(request, "id"), request.user);
  if (found.refusal) return *found.refusal;
  return Reply::ok({{"michango", michangoRecord(world, *found.michango, request.user)}});
}

Reply review(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [michango, contribution] = contributionOf(world, textAt(body, "id"));
  // contributionOf gives both pointers or neither, so testing one covers the other.
  if (!contribution) return Reply::fail("Payment not found", 404);
  if (michango->organiserId != request.user) return Reply::fail("Only the organiser can do this", 403);
  const std::optional<bool> accept = flagAt(body, "accept");
  if (!accept) return Reply::fail("accept is needed", 400);
  // A decision is made once: a payment that is already confirmed or rejected, or is still pending,
  // is refused with 409. Without this a second answer could take a confirmed sum back out of the
  // total.
  if (contribution->status != "claimed") return Reply::fail("This payment was already handled", 409);
  contribution->status = *accept ? "confirmed" : "rejected";
  return michangoReply(world, *michango, request.user);
}

Reply close(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = findMichangoFor(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  if (found.michango->organiserId != request.user) return Reply::fail("Only the organiser can do this", 403);
  const std::optional<bool> open = flagAt(body, "open");
  if (!open) return Reply::fail("open is needed", 400);
  // The same action closes and reopens; contributions and pledges are left as they are.
  found.michango->status = *open ? "open" : "closed";
  return michangoReply(world, *found.michango, request.user);
}

Reply pledge(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = findMichangoFor(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 0 || *amount > kPledgeMax) return Reply::fail("Enter an amount", 400);
  // A new pledge replaces the old one and does not add to it: 5000 and then 3000 leaves 3000. Zero
  // withdraws it by removing the entry, so the member no longer counts among the pledgers.
  if (*amount == 0)
    found.michango->pledges.erase(request.user);
  else
    found.michango->pledges[request.user] = *amount;
  return michangoReply(world, *found.michango, request.user);
}

}  // namespace

// Gives a pointer into the stored record, so what a caller changes through it is kept. Exactly one
// of pointer and refusal is set; callers must look at the refusal first.
MichangoFound findMichangoFor(World& world, const std::string& id, const std::string& userId) {
  SideWorld& sides = sidesOf(world);
  const auto it = sides.michango.find(id);
  if (it == sides.michango.end()) return {nullptr, Reply::fail("Michango not found", 404)};
  if (MemberAccess access = memberAccess(world, it->second.conversationId, userId); access.refusal)
    return {nullptr, Reply::fail("You are not in this chat", 403)};
  return {&it->second, std::nullopt};
}

// Contribution ids are searched across all records, as the caller has no record id to go by. The
// pointers lead into the store, which is how review's new status stays.
std::pair<Michango*, Contribution*> contributionOf(World& world, const std::string& id) {
  for (auto& [recordId, michango] : sidesOf(world).michango)
    for (Contribution& contribution : michango.contributions)
      if (contribution.id == id) return {&michango, &contribution};
  return {nullptr, nullptr};
}

// The new entry's name and reference keep their defaults, and the returned reference lets the
// caller fill them in. The record is not stamped here; a caller must do that, as michangoReply
// does, for michangoFor to report the change.
Contribution& addContribution(World& world, Michango& michango, const std::string& userId, long long amount,
                              const std::string& method, const std::string& status) {
  Contribution contribution;
  contribution.id = "k" + std::to_string(++sidesOf(world).lastContributionId);
  contribution.userId = userId;
  contribution.amount = amount;
  contribution.method = method;
  contribution.status = status;
  michango.contributions.push_back(std::move(contribution));
  return michango.contributions.back();
}

Reply michangoReply(World& world, Michango& michango, const std::string& viewerId, Json fields) {
  // The stamp has to move with each change: michangoFor passes over records whose stamp is not
  // above the caller's mark.
  michango.stamp = chatsOf(world).tick();
  fields["michango"] = michangoRecord(world, michango, viewerId);
  return Reply::ok(fields);
}

// Builds one viewer's picture of a record. Totals and counts are the same for everybody, while
// single amounts, the "mine" sums and the held and available money depend on who is looking.
Json michangoRecord(World& world, const Michango& michango, const std::string& viewerId) {
  const bool organiser = michango.organiserId == viewerId;
  long long collected = 0, pledged = 0;
  int claims = 0;
  std::set<std::string> givers;
  Json mine{{"paid", 0}, {"waiting", 0}, {"pending", 0}, {"pledge", 0}};
  Json contributions = Json::array();
  for (const Contribution& c : michango.contributions) {
    const bool own = c.userId == viewerId;
    // Only confirmed payments enter the total. With 5000 confirmed and 2000 claimed by the same
    // person, collected is 5000, claims is 1, and that person's own view shows 5000 paid and 2000
    // waiting.
    if (c.status == "confirmed") {
      collected += c.amount;
      // A giver counts once however many payments they made. One without an account is told apart
      // by name, and the prefix keeps that name from being taken for a user id.
      givers.insert(c.userId.empty() ? "name:" + c.name : c.userId);
      if (own) mine["paid"] = mine["paid"].get<long long>() + c.amount;
    }
    if (c.status == "claimed") {
      ++claims;
      if (own) mine["waiting"] = mine["waiting"].get<long long>() + c.amount;
    }
    if (c.status == "pending" && own) mine["pending"] = mine["pending"].get<long long>() + c.amount;
    Json item{{"id", c.id}, {"name", c.userId.empty() ? c.name : userName(world, c.userId)}};
    // Without the right to see it, the amount is left out altogether; the entry, its giver and its
    // status still show.
    if (michango.showAmounts || organiser || own) item["amount"] = c.amount;
    item["method"] = c.method;
    item["status"] = c.status;
    if (!c.reference.empty()) item["reference"] = c.reference;
    item["mine"] = own;
    contributions.push_back(std::move(item));
  }
  // What each pledger paid, summed once rather than once per pledge.
  std::map<std::string, long long> paidBy;
  for (const Contribution& c : michango.contributions)
    if (c.status == "confirmed" && !c.userId.empty() && michango.pledges.count(c.userId)) paidBy[c.userId] += c.amount;
  Json pledges = Json::array();
  for (const auto& [userId, amount] : michango.pledges) {
    pledged += amount;
    // A pledger with no confirmed payment has no entry yet, and the lookup gives 0.
    const long long paid = paidBy[userId];
    Json item{{"user_id", userId}, {"name", userName(world, userId)}};
    if (michango.showAmounts || organiser || userId == viewerId) item["amount"] = amount;
    item["paid"] = paid;
    // A pledge of 10000 is done once confirmed payments of, say, 6000 and 4000 reach it; claimed
    // and pending ones do not help.
    item["done"] = paid >= amount;
    pledges.push_back(std::move(item));
    if (userId == viewerId) mine["pledge"] = amount;
  }
  Json out{{"id", michango.id}, {"kind", michango.kind}, {"status", michango.status}, {"title", michango.title},
           {"description", michango.description}, {"target", michango.target}, {"suggested", michango.suggested},
           {"collected", collected}, {"contributors", givers.size()}, {"pledged", pledged},
           {"pledgers", michango.pledges.size()}, {"claims", claims}};
  if (!michango.deadline.empty()) out["deadline"] = michango.deadline;
  out["conversation_id"] = michango.conversationId;
  out["created_at"] = michango.createdAt;
  out["is_organiser"] = organiser;
  out["organiser"] = Json{{"name", userName(world, michango.organiserId)}};
  out["pay"] = michango.pay;
  if (michango.kind == "request") out["payer_id"] = michango.payerId;
  out["tovirex"] = michango.tovirex;
  out["auto"] = michango.autoPay;
  out["to_wallet"] = michango.toWallet;
  // Viewers other than the organiser get 0 here, not a missing field.
  out["held"] = organiser ? michango.held : 0;
  out["available"] = organiser ? michango.available : 0;
  out["show_amounts"] = michango.showAmounts;
  out["mine"] = std::move(mine);
  out["contributions"] = std::move(contributions);
  out["pledges"] = std::move(pledges);
  if (michango.split.is_object()) out["split"] = michango.split;
  addToolFields(world, michango, viewerId, out);
  return out;
}

Json michangoFor(World& world, const std::string& userId, long long since) {
  Json out = Json::array();
  if (!world.sides) return out;
  ChatWorld& chats = chatsOf(world);
  for (const auto& [id, michango] : world.sides->michango) {
    const auto conversation = chats.conversations.find(michango.conversationId);
    // The mark is exclusive, so a record stamped 12 is sent for since 11 but not for since 12.
    // Membership is tested at each call, so someone who has left the chat gets no more changes.
    if (michango.stamp > since && conversation != chats.conversations.end() && conversation->second.member(userId))
      out.push_back(michangoRecord(world, michango, userId));
  }
  return out;
}

void installMichangoActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"michango_create", createOnce}, {"michango_get", getMichango}, {"michango_review", review},
      {"michango_close", close},   {"michango_pledge", pledge},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
