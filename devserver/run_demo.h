#pragma once
// The whole demo world as `./zv devserver --demo` serves it: the demo accounts' chats, wallets,
// Michango, debts, community, football and the rest, for running the app by hand and for tests that
// walk what a user of the demo sees.
#include <string>
#include <vector>

#include "sealed_seed.h"

namespace zv::dev {

class DevServer;

// Seeds it into the server's world (call inside withWorld); `origin` is the server's address as the
// app reaches it. Gives the demo people in the order of demoAccounts().
std::vector<SeedPerson> seedRunDemo(DevServer& server, World& world, const std::string& origin);

}  // namespace zv::dev
