#pragma once
// A Mchezo in a chat, and the demo's: Neema's Mchezo in the family group, with money held for a payout.
#include <string>
#include <vector>

#include "sealed_seed.h"

namespace zv::dev {

struct World;

// Adds a Mchezo (kind "upatu") in the conversation with its card; gives its id. `members` collect in
// that order, one round each, `every` "weekly" or "monthly", starting on `firstDate` (yyyy-MM-dd).
std::string addMchezo(World& world, const std::string& conversationId, const std::string& organiserId,
                      const std::string& title, long long amount, const std::string& every,
                      const std::vector<std::string>& members, const std::string& firstDate, long long round);

// The demo: Neema's Mchezo in the family group, with money held for a payout.
void seedMichangoToolsDemo(World& world, const std::vector<SeedPerson>& people);

}  // namespace zv::dev
