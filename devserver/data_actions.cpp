/*
 * Answers the account requests: handing over the account's data, moving it to another phone
 * number, and deleting it. Each request first finds the account of the signed-in user; reading the
 * data, starting a number change and deleting also ask for the password again. A number change
 * takes two calls, joined by a ticket kept in `changes_`: the first sends a code to the new
 * number, the second checks it and writes the number. One DataActions object serves all the
 * actions, so they share those tickets.
 */
#include "data_actions.h"

#include <map>
#include <memory>
#include <random>

#include "auth_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {
namespace {

std::string dataSayIn(const Request& request, const char* english, const char* swahili) {
  return request.language == "sw" ? swahili : english;
}

// Sent when the request's user has no account any more. It carries the `signin` mark that the
// other refusals here lack.
Reply signInAgain() { return Reply::json({{"success", false}, {"error", "Please sign in again."}, {"signin", true}}, 401); }

Reply wrongPassword(const Request& request) {
  return Reply::fail(dataSayIn(request, "This password is not right.", "Nenosiri hili si sahihi."), 403);
}

// The ticket is "chg-" and 24 hex digits of 4 random bits each, so 96 bits in all.
std::string newTicket() {
  static std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string out = "chg-";
  for (int i = 0; i < 24; ++i) out += kHex[nibble(device)];
  return out;
}

class DataActions {
 public:
  explicit DataActions(DevServer& server) : server_(server) {}

  Reply myData(const Request& request);
  Reply changeStart(const Request& request);
  Reply changeFinish(const Request& request);
  Reply deleteAccount(const Request& request);

 private:
  // What the first step settled. The second step takes the number from here and not from the
  // client, so the code is checked against the same number that is then stored.
  struct Change {
    std::string userId, phone;
  };
  World& world() { return server_.world(); }

  DevServer& server_;
  // An entry stays until its code is accepted or its account is deleted. Starting again adds
  // another ticket and leaves the earlier one in place.
  std::map<std::string, Change> changes_;  // by ticket
};

// What the server keeps about the account, in a fixed order.
Reply DataActions::myData(const Request& request) {
  User* user = world().userById(request.user);
  if (!user) return signInAgain();
  if (user->password != textAt(bodyOf(request), "password")) return wrongPassword(request);
  ChatWorld& chats = chatsOf(world());
  Json conversations = Json::array();
  // Chats the user deleted from their list are included, as the server still keeps them.
  for (Conversation* conversation : chats.conversationsOf(user->id, true)) {
    Json entry{{"id", conversation->id}, {"type", conversation->type}};
    // A direct chat is named by its other member. When that account was deleted there is no other
    // member left, and `with` is absent.
    if (conversation->type == "direct") {
      for (const ChatMember& member : conversation->members)
        if (member.userId != user->id) entry["with"] = userName(world(), member.userId);
    } else {
      entry["title"] = conversation->title;
      // member() cannot be null here, because conversationsOf returns only conversations that hold
      // the user.
      entry["role"] = conversation->member(user->id)->role;
    }
    conversations.push_back(std::move(entry));
  }
  Json blocked = Json::array();
  for (const std::string& id : chats.blocked[user->id]) blocked.push_back({{"id", id}, {"name", userName(world(), id)}});
  Json michango = Json::array();
  Json orders = Json::array();
  SideWorld& sides = sidesOf(world());
  for (const auto& [id, record] : sides.michango)
    if (record.organiserId == user->id) michango.push_back({{"id", id}, {"title", record.title}, {"status", record.status}});
  // An order is listed for both of its sides, whether the user bought or sold.
  for (const auto& [id, order] : sides.orders)
    if (order.buyerId == user->id || order.sellerId == user->id)
      orders.push_back({{"id", id}, {"number", order.number}, {"status", order.status}, {"total", order.total}});
  Json data{{"profile", world().me(*user)},
            {"chats", std::move(conversations)},
            {"blocked", std::move(blocked)},
            {"devices", {{"signed_in", user->sessions.size()}}},
            {"michango", std::move(michango)},
            {"duka", {{"orders", std::move(orders)}}},
            {"payments", Json::array()}};
  return Reply::ok({{"data", std::move(data)}});
}

Reply DataActions::changeStart(const Request& request) {
  const Json body = bodyOf(request);
  User* user = world().userById(request.user);
  if (!user) return signInAgain();
  if (user->password != textAt(body, "password")) return wrongPassword(request);
  // The number is brought to its normal form before the comparisons below, which are made on plain
  // text. An empty result counts as no number given.
  const std::string phone = normalPhone(textAt(body, "phone"));
  if (phone.empty()) return Reply::fail(dataSayIn(request, "Enter the new number.", "Weka namba mpya."));
  if (phone == user->phone)
    return Reply::fail(dataSayIn(request, "This is already your number.", "Hii tayari ni namba yako."));
  if (world().userByPhone(phone))
    return Reply::fail(dataSayIn(request, "This number already has an account.", "Namba hii tayari ina akaunti."), 409);
  const std::string ticket = newTicket();
  changes_[ticket] = Change{user->id, phone};
  sendSmsCode(server_, phone, "change");
  return Reply::ok({{"ticket", ticket}, {"phone", phone}});
}

Reply DataActions::changeFinish(const Request& request) {
  const Json body = bodyOf(request);
  const auto change = changes_.find(textAt(body, "ticket"));
  // An unknown ticket and one that belongs to another user get the same answer.
  if (change == changes_.end() || change->second.userId != request.user)
    return Reply::fail(dataSayIn(request, "This change has expired. Start again.", "Mabadiliko haya yamekwisha. Anza upya."));
  // This must be a copy, since erasing the entry below destroys the stored text while the number
  // is still needed.
  const std::string phone = change->second.phone;
  // A refused code returns before the erase, so the ticket remains for another try.
  if (auto problem = smsCodeProblem(server_, request, phone, "change", trimmed(textAt(body, "code"))))
    return Reply::fail(*problem);
  // From here the ticket is spent, even if one of the checks below refuses the change.
  changes_.erase(change);
  User* user = world().userById(request.user);
  if (!user) return signInAgain();
  // Checked again because another account may have taken the number since the first step.
  if (world().userByPhone(phone))
    return Reply::fail(dataSayIn(request, "This number already has an account.", "Namba hii tayari ina akaunti."), 409);
  user->phone = phone;
  return Reply::ok({{"me", world().me(*user)}});
}

// The account goes with its sessions and pending codes; its chats lose it as a member, so the other
// side of a direct chat sees a deleted account. Money still held must be paid out first.
Reply DataActions::deleteAccount(const Request& request) {
  User* user = world().userById(request.user);
  if (!user) return signInAgain();
  if (user->password != textAt(bodyOf(request), "password")) return wrongPassword(request);
  // An account without a wallet, or with a balance of zero or less, may go on.
  const auto wallet = user->extra.find("wallet");
  if (wallet != user->extra.end() && wallet->is_number() && wallet->get<double>() > 0)
    return Reply::fail(dataSayIn(request, "Withdraw the money in your wallet first.", "Toa kwanza pesa iliyo kwenye wallet yako."));
  ChatWorld& chats = chatsOf(world());
  // removeMember changes the index behind this list, but the loop runs over the vector that
  // conversationsOf returned.
  for (Conversation* conversation : chats.conversationsOf(user->id, true)) chats.removeMember(*conversation, user->id);
  for (const std::string& token : user->sessions) server_.removeSession(token);
  server_.removeSession(request.token);
  // The steps up to here and the next one read the user's record, so the record itself must be
  // erased last.
  world().smsCodes.erase(user->phone);
  // Unfinished number changes go too, so no ticket is left pointing to an erased account.
  std::erase_if(changes_, [&](const auto& entry) { return entry.second.userId == user->id; });
  world().users.erase(user->id);
  return Reply::ok();
}

}  // namespace

void installDataActions(DevServer& server) {
  // Each handler holds a share of this one object, which keeps it alive after this function
  // returns and lets the finish step find the tickets of the start step.
  auto actions = std::make_shared<DataActions>(server);
  const struct {
    const char* action;
    Reply (DataActions::*run)(const Request&);
  } table[] = {
      {"my_data", &DataActions::myData},
      {"phone_change_start", &DataActions::changeStart},
      {"phone_change_finish", &DataActions::changeFinish},
      {"delete_account", &DataActions::deleteAccount},
  };
  for (const auto& entry : table) {
    // The member pointer is copied because the table is local and gone by the time a request
    // arrives.
    auto run = entry.run;
    server.handle("api", entry.action, [actions, run](const Request& request) { return (actions.get()->*run)(request); });
  }
}

}  // namespace zv::dev
