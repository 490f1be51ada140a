/*
 * Runs the organiser's tools on a Michango (recording a payment, reminders, payouts) and a
 * member's autopay switch for a Mchezo. Each handler reads the body, gets the record through
 * findMichangoFor or the stricter organisedBy, checks the request, and only then changes the
 * record and answers with michangoReply. addToolFields is the reading side: it puts the state
 * these handlers store into the record, with the reminder settings and payouts for the organiser
 * alone.
 */
#include "michango_tool_actions.h"

#include "account_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "michango_actions.h"
#include "money_once.h"
#include "request_fields.h"
#include "side_world.h"
#include "staff_actions.h"

namespace zv::dev {
namespace {

// In microseconds, the unit of the chat clock that `remind` compares it with.
constexpr long long kSixHours = 6LL * 3600 * 1000000;
constexpr long long kPayoutMinimum = 1000;
constexpr long long kAmountMax = 999999999;

// The record when the user is in its chat and organises it; else the refusal.
MichangoFound organisedBy(World& world, const std::string& id, const std::string& userId) {
  MichangoFound found = findMichangoFor(world, id, userId);
  // The refusal from findMichangoFor goes first: someone outside the chat gets that answer, not
  // this one, and the record is not read when there is none.
  if (!found.refusal && found.michango->organiserId != userId)
    return {nullptr, Reply::fail("Only the organiser can do this", 403)};
  return found;
}

bool inOrder(const Michango& michango, const std::string& userId) {
  // A record without a Mchezo has no object here, so nobody counts as being in its order. Entries
  // that are not objects are passed over.
  if (!michango.upatu.is_object()) return false;
  const auto order = michango.upatu.find("order");
  if (order == michango.upatu.end() || !order->is_array()) return false;
  for (const Json& entry : *order)
    if (entry.is_object() && entry.value("user_id", std::string()) == userId) return true;
  return false;
}

Reply upatuAutopay(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = findMichangoFor(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  Michango& michango = *found.michango;
  if (!inOrder(michango, request.user)) return Reply::fail("You are not in this Mchezo", 403);
  // inOrder has already shown that `upatu` is an object, which this lookup needs.
  if (michango.upatu.value("status", std::string()) == "cancelled") return Reply::fail("This Mchezo was cancelled", 409);
  const std::optional<bool> on = flagAt(body, "on");
  // A missing flag is refused, not read as false, so a faulty request cannot switch autopay off.
  if (!on) return Reply::fail("on must be true or false");
  michango.autopay[request.user] = *on;
  return michangoReply(world, michango, request.user);
}

Reply add(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = organisedBy(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  Michango& michango = *found.michango;
  if (michango.kind == "request") return Reply::fail("A money request takes no recorded payments", 409);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 1 || *amount > kAmountMax) return Reply::fail("Enter the amount.");
  const std::string userId = textAt(body, "user_id");
  const std::string name = trimmed(textAt(body, "name"));
  const std::string method = textAt(body, "method");
  if (method != "direct" && method != "cash") return Reply::fail("method must be direct or cash");
  // The payer is either a member of the chat, given by id, or someone outside it, given by name.
  // When an id is sent, the name is ignored.
  if (userId.empty()) {
    if (name.empty()) return Reply::fail("Write their name.");
  } else if (MemberAccess access = memberAccess(world, michango.conversationId, userId); access.refusal) {
    return Reply::fail("This person is not in the chat", 400);
  }
  // Confirmed at once, as the organiser vouches for it. The money was paid outside the app, so no
  // wallet, `held` or `available` changes.
  Contribution& added = addContribution(world, michango, userId, *amount, method, "confirmed");
  added.reference = trimmed(textAt(body, "reference"));
  if (userId.empty()) added.name = name;
  return michangoReply(world, michango, request.user);
}

Reply remind(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = organisedBy(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  Michango& michango = *found.michango;
  if (michango.status == "closed") return Reply::fail("This Michango is closed", 409);
  ChatWorld& chats = chatsOf(world);
  const long long now = chats.tick();
  // A `lastRemind` of 0 means no reminder yet. After exactly six hours the next one is allowed.
  if (michango.lastRemind > 0 && now - michango.lastRemind < kSixHours)
    return Reply::fail("You can send one reminder every 6 hours.", 429);
  const auto conversation = chats.conversations.find(michango.conversationId);
  if (conversation == chats.conversations.end()) return Reply::fail("Michango not found", 404);
  // Set only after the conversation was found, so a refused reminder does not use up the six
  // hours.
  michango.lastRemind = now;
  chats.addMessage(conversation->second, request.user, "michango", Json{{"id", michango.id}, {"reminder", true}}.dump());
  // SMS go to those owing: the payer of a request, else members with an open pledge.
  long long sent = 0;
  if (flagAt(body, "sms").value_or(false)) {
    if (michango.kind == "request") {
      sent = 1;
    } else {
      for (const auto& [userId, pledged] : michango.pledges) {
        // The organiser's own pledge gets no SMS.
        if (userId == request.user) continue;
        long long paid = 0;
        for (const Contribution& c : michango.contributions)
          if (c.userId == userId && c.status == "confirmed") paid += c.amount;
        // Only confirmed payments count against the pledge: with 30,000 pledged, 20,000 confirmed
        // and 10,000 claimed, the member still owes and is counted.
        if (paid < pledged) ++sent;
      }
    }
  }
  return michangoReply(world, michango, request.user, Json{{"sms_sent", sent}});
}

Reply autoRemind(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = organisedBy(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  Michango& michango = *found.michango;
  const std::string every = textAt(body, "every");
  if (every != "off" && every != "daily" && every != "weekly") return Reply::fail("every must be off, daily or weekly");
  michango.remindEvery = every;
  // Switching to "off" also clears the SMS flag and the next time, whatever the body says, so no
  // old setting comes back when reminders are switched on again.
  michango.remindSms = every != "off" && flagAt(body, "sms").value_or(false);
  michango.remindNext = every == "off" ? std::string() : nextNineOClock(chatsOf(world).tick());
  return michangoReply(world, michango, request.user);
}

Reply payout(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MichangoFound found = organisedBy(world, textAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  Michango& michango = *found.michango;
  // Such a record collects nothing for a payout, because creditOrganiser sends its money to the
  // wallet.
  if (michango.toWallet) return Reply::fail("This Michango pays straight into your wallet", 409);
  if (michango.available < kPayoutMinimum) return Reply::fail("A payout needs at least TSh 1,000 ready.", 409);
  const std::string network = textAt(body, "network");
  static const std::map<std::string, std::string> kPhoneNetworks = {
      {"mpesa", "M-Pesa"}, {"mixx", "Mixx by Yas"}, {"airtel", "Airtel Money"}, {"halopesa", "HaloPesa"}};
  const auto label = kPhoneNetworks.find(network);
  const std::string phone = trimmed(textAt(body, "phone"));
  if (label == kPhoneNetworks.end()) return Reply::fail("Choose a mobile money network");
  // At most 16 characters after trimming, with any blanks inside counted.
  if (phone.empty() || phone.size() > 16) return Reply::fail("Enter a Tanzanian number, for example 0755 123 456.");
  // The whole available amount; the client names none, and the reply tells it with the request.
  const long long amount = michango.available;
  // "mpesa" with 0755 123 456 gives "M-Pesa 0755 123 456".
  const std::string to = label->second + " " + phone;
  const long long id =
      addPayout(world, request.user, michango.title, amount, to, trimmed(textAt(body, "name")), michango.id);
  moneyWentOut(world, amount);
  // Clearing it stops a second payout of the same money: the next request finds 0 and is refused
  // by the minimum.
  michango.available = 0;
  Json payout{{"id", id}, {"amount", amount}, {"to", to}, {"status", "requested"}};
  return michangoReply(world, michango, request.user, Json{{"payout", std::move(payout)}});
}

}  // namespace

// Gives the next 09:00 East Africa time strictly after `clock` (microseconds, UTC). For clock 0
// the local time is 03:00, so the answer is 06:00 UTC that same day; at exactly 09:00 local it is
// the next day.
std::string nextNineOClock(long long clock) {
  constexpr long long kDay = 86400, kEastAfrica = 3 * 3600, kNine = 9 * 3600;
  const long long local = clock / 1000000 + kEastAfrica;
  // Division rounds towards zero, so a negative local time would land a day late without this
  // correction.
  long long day = local / kDay - (local % kDay < 0 ? 1 : 0);
  if (local - day * kDay >= kNine) ++day;
  // The three hours come off again, because the result is turned back into UTC.
  return isoOf((day * kDay + kNine - kEastAfrica) * 1000000);
}

void addToolFields(World& world, const Michango& michango, const std::string& viewerId, Json& record) {
  if (michango.upatu.is_object()) {
    // A copy, because `my_autopay` differs by viewer and must not end up in the shared record.
    Json upatu = michango.upatu;
    if (inOrder(michango, viewerId)) {
      const auto mine = michango.autopay.find(viewerId);
      // A member who has not set the switch yet is shown as off.
      upatu["my_autopay"] = mine != michango.autopay.end() && mine->second;
    }
    record["upatu"] = std::move(upatu);
  }
  const bool organiser = michango.organiserId == viewerId;
  if (!organiser) return;
  Json remind{{"every", michango.remindEvery}, {"sms", michango.remindSms}};
  if (!michango.remindNext.empty()) remind["next"] = michango.remindNext;
  record["auto_remind"] = std::move(remind);
  // The organiser gets this list even when it is empty or the world has no accounts.
  Json payouts = Json::array();
  if (world.accounts)
    for (const MichangoPayout& p : accountsOf(world).payouts) {
      if (p.michangoId != michango.id) continue;
      Json item{{"id", p.id}, {"amount", p.amount}, {"to", p.to}, {"status", p.status}};
      if (!p.reference.empty()) item["reference"] = p.reference;
      payouts.push_back(std::move(item));
    }
  record["payouts"] = std::move(payouts);
}

void installMichangoToolActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"michango_upatu_autopay", upatuAutopay},
      {"michango_remind", remind},
      {"michango_auto_remind", autoRemind},
  };
  handleAll(server, actions);
  // Both of these change what the money figures say, so they are registered as money actions,
  // unlike the reminders and the switch above.
  const std::pair<const char*, WorldAction> money[] = {{"michango_add", add}, {"michango_payout", payout}};
  handleMoneyAll(server, money);
}

}  // namespace zv::dev
