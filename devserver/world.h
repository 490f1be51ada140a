#pragma once
// The fake server's state: accounts and their key material. Handlers run under the server's lock,
// so they read and change it freely; tests reach it through DevServer::withWorld.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv::dev {

struct User {
  std::string id;
  std::string phone;      // as the client sends it, e.g. "+255712000001"
  std::string name;
  std::string password;   // kept in the clear: a test server with made-up accounts only
  std::string publicKey;  // JWK text; empty until the client sets keys
  std::string privateKeyWrapped;
  std::string keySalt;
  std::string recoveryWrapped;
  std::string recoverySalt;
  std::string recoverySetAt;
  bool confirmed = true;         // the number was confirmed with an SMS code
  bool askCodeOnSignIn = false;  // the next sign-in must confirm the device with an SMS code
  std::vector<std::string> sessions;  // tokens handed out by the sign-in endpoint
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // other profile fields
};

// The last SMS code sent to a number, and what it is good for.
struct SmsCode {
  std::string code;
  std::string purpose;  // "register", "signin" or "reset"
  int wrongTries = 0;
};

struct World {
  std::map<std::string, User> users;  // by id
  int lastUserId = 0;
  std::map<std::string, SmsCode> smsCodes;        // by phone
  std::map<std::string, std::string> resetTokens;  // reset token -> user id
  std::shared_ptr<struct ChatWorld> chats;  // conversations and messages (chat_world.h)
  std::shared_ptr<struct SideWorld> sides;  // michango and shop orders (side_world.h)
  std::shared_ptr<struct ToolWorld> tools;  // chat folders and other tool data (tool_actions.h)
  std::shared_ptr<struct AccountWorld> accounts;  // devices, reports, tunes, photos (account_actions.h)
  std::shared_ptr<struct CodesWorld> codes;  // transfers, sign-in tokens, door tickets, reports (codes_world.h)
  std::shared_ptr<struct CallWorld> calls;  // one-to-one calls and their signals (call_actions.h)
  std::shared_ptr<struct LedgerWorld> ledger;  // wallets, their entries and top-ups (ledger.h)
  std::shared_ptr<struct GroupCallWorld> groupCalls;  // group calls (group_call_actions.h)
  std::shared_ptr<struct DebtWorld> debts;  // the debt ledger (debt_actions.h)
  std::shared_ptr<struct ScheduleWorld> scheduled;  // scheduled messages (schedule_actions.h)
  std::shared_ptr<struct LiveWorld> live;  // live-location shares (live_actions.h)
  std::shared_ptr<struct AssistantWorld> assistant;  // the assistant's daily answers (assistant_actions.h)
  std::shared_ptr<struct HomeWorld> home;  // status items, the announcement (home_actions.h)
  std::shared_ptr<struct CommunityWorld> communities;  // communities and Mtaa posts (jumuiya_actions.h)
  std::shared_ptr<struct FootballWorld> football;  // matches, predictions and rooms (football_actions.h)

  User& addUser(const std::string& phone, const std::string& name, const std::string& password);
  User* userById(const std::string& id);
  User* userByPhone(const std::string& phone);
  // The user's own record as the client sees it (`me`).
  nlohmann::ordered_json me(const User& user) const;
};

// Whether the user shows read marks, and so sees them: the privacy switch `read_receipts`, on unless
// they turned it off.
bool readReceiptsOn(const World& world, const std::string& userId);

}  // namespace zv::dev
