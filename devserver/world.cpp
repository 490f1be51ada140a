#include "world.h"

#include "ledger.h"

#include <cstdio>

namespace zv::dev {

User& World::addUser(const std::string& phone, const std::string& name, const std::string& password) {
  User user;
  // Ids look like the real server's: 36 characters of digits and hyphens, in the order users were made.
  char id[40];
  std::snprintf(id, sizeof id, "%08d-0000-4000-8000-%012d", lastUserId + 1, lastUserId + 1);
  ++lastUserId;
  user.id = id;
  user.phone = phone;
  user.name = name;
  user.password = password;
  return users[user.id] = std::move(user);
}

User* World::userById(const std::string& id) {
  auto it = users.find(id);
  return it == users.end() ? nullptr : &it->second;
}

User* World::userByPhone(const std::string& phone) {
  for (auto& [id, user] : users)
    if (user.phone == phone) return &user;
  return nullptr;
}

nlohmann::ordered_json World::me(const User& user) const {
  nlohmann::ordered_json out = {{"id", user.id}, {"name", user.name}, {"phone", user.phone},
                                {"public_key", user.publicKey}};
  if (!user.recoverySetAt.empty()) out["recovery_set_at"] = user.recoverySetAt;
  // Accounts that never saved their profile: the name split at its first space.
  if (!user.extra.contains("first_name")) {
    const std::size_t space = user.name.find(' ');
    out["first_name"] = user.name.substr(0, space);
    out["last_name"] = space == std::string::npos ? std::string() : user.name.substr(space + 1);
  }
  out["read_receipts"] = true;  // until the user turns them off
  for (const auto& [key, value] : user.extra.items()) out[key] = value;
  // The balance is the ledger's; without a wallet there is no `wallet` field.
  if (ledger && !user.extra.contains("wallet"))
    if (const std::optional<long long> balance = bookBalance(*ledger, user.id)) out["wallet"] = *balance;
  return out;
}

bool readReceiptsOn(const World& world, const std::string& userId) {
  const auto user = world.users.find(userId);
  if (user == world.users.end()) return true;
  const auto receipts = user->second.extra.find("read_receipts");
  return receipts == user->second.extra.end() || !receipts->is_boolean() || receipts->get<bool>();
}

}  // namespace zv::dev
