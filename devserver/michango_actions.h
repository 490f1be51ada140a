#pragma once
// Michango on the fake server: `michango_create`, `michango_get`, `michango_review`, `michango_close`
// and `michango_pledge`. `michango_create` makes one card per `client_ref` (runCreateOnce). Paying in
// (wallet, prompt, claim, automatic transfer) is in michango_pay_actions.h.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dev_server.h"

namespace zv::dev {

class DevServer;
struct World;
struct Michango;
struct Contribution;

void installMichangoActions(DevServer& server);

// The record of `id` when the user is in its chat; else the refusal (404 none, 403 outside the chat).
struct MichangoFound {
  Michango* michango = nullptr;
  std::optional<Reply> refusal;
};
MichangoFound findMichangoFor(World& world, const std::string& id, const std::string& userId);
// Adds a payment with a new id.
Contribution& addContribution(World& world, Michango& michango, const std::string& userId, long long amount,
                              const std::string& method, const std::string& status);
// A contribution by id, with its record; nulls when there is none.
std::pair<Michango*, Contribution*> contributionOf(World& world, const std::string& id);
// Marks the record changed and answers `fields` with the record as the viewer sees it.
Reply michangoReply(World& world, Michango& michango, const std::string& viewerId,
                    nlohmann::ordered_json fields = nlohmann::ordered_json::object());

// The record as one user sees it.
nlohmann::ordered_json michangoRecord(World& world, const Michango& michango, const std::string& viewerId);
// The records of the user's chats changed after the chat clock value `since`, for bootstrap and sync.
nlohmann::ordered_json michangoFor(World& world, const std::string& userId, long long since);

}  // namespace zv::dev
