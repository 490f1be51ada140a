#pragma once
// Michango on the fake server: `michango_create`, `michango_get`, `michango_review`, `michango_close`,
// `michango_pay` and `michango_pay_status` (a payment prompt; the fake payer approves it at the first
// status check, and a phone number ending in "000" is declined), `michango_claim`, `michango_pledge`,
// and `wallet_pay` (paying from the wallet balance).
#include <string>

#include <nlohmann/json.hpp>

namespace zv::dev {

class DevServer;
struct World;
struct Michango;

void installMichangoActions(DevServer& server);

// The record as one user sees it.
nlohmann::ordered_json michangoRecord(World& world, const Michango& michango, const std::string& viewerId);
// The records of the user's chats changed after the chat clock value `since`, for bootstrap and sync.
nlohmann::ordered_json michangoFor(World& world, const std::string& userId, long long since);

}  // namespace zv::dev
