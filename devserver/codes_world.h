#pragma once
// The fake server's records of the scam shield, the app codes and the wallet: reports of users, computer
// sign-in tokens, events with their door tickets, and money moved between wallets. A user's wallet balance
// is the `wallet` field of their profile (User::extra), a whole number of shillings.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

// A report of a user or a message, as `report` keeps it.
struct Report {
  std::string id;
  std::string reporterId;
  std::string targetType;  // "user", ...
  nlohmann::ordered_json targetId;  // as the client sent it
  std::string reason, details, createdAt;
  std::string status = "open";
};

// A computer waiting to sign in with a token shown on the web site; answered once.
struct SignInToken {
  std::string status = "waiting";  // "waiting", "approved" or "refused"
  std::string userId;              // who answered
};

// One ticket of an event, read at the door.
struct DoorTicket {
  std::string guestId;
  std::string name;
  long long people = 1;
  std::string rsvp = "coming";  // or "not_coming"
  std::string inAt;             // ISO-8601 UTC once inside; "" before
};

struct DoorEvent {
  std::string id;
  std::string title;
  std::string ownerId;
  std::map<std::string, DoorTicket> tickets;  // by the ticket's code text
};

// Money moved from one wallet to another by `wallet_send`.
struct Transfer {
  std::string id;
  std::string fromId, toId;
  long long amount = 0;
  std::string note, createdAt;
};

struct CodesWorld {
  std::vector<Report> reports;
  std::map<std::string, SignInToken> signIns;  // by token
  std::map<std::string, DoorEvent> events;     // by id
  std::vector<Transfer> transfers;
  long long lastId = 0;
};

// The records of the world, made at first use.
inline CodesWorld& codesOf(World& world) {
  if (!world.codes) world.codes = std::make_shared<CodesWorld>();
  return *world.codes;
}

// A user's wallet balance; none when the user has no wallet.
inline std::optional<long long> walletOf(const User& user) {
  const auto wallet = user.extra.find("wallet");
  if (wallet == user.extra.end() || !wallet->is_number()) return std::nullopt;
  return wallet->get<long long>();
}

}  // namespace zv::dev
