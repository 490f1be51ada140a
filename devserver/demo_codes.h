#pragma once
// The demo's money and shield: wallets for the demo accounts, a stranger whose first message asks for money
// back (the scam shield's bar and warning) and a shop whose chat carries a pay link, a sign-in token for a
// computer and an event with door tickets owned by the first account.
#include <string>
#include <vector>

#include "sealed_seed.h"

namespace zv::dev {

// The people of seedDemoWorld, in its order; `base` is the server's origin as the app reaches it.
void seedDemoCodes(World& world, const std::vector<SeedPerson>& people, const std::string& base);

}  // namespace zv::dev
