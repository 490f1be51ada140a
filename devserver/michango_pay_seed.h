#pragma once
// The demo's Michango to pay into: a monthly Michango in the family group (Baraka organises; wallet and
// prompt), the wedding's Michango paid automatically or from the wallet into Neema's wallet, and
// Zawadi's money request to Neema in their chat, and one from the stranger of the scam shield (when
// seeded before), each with its card in the chat.
#include <vector>

#include "sealed_seed.h"

namespace zv::dev {

struct World;

// `people` as seedDemoWorld gives them.
void seedMichangoPayDemo(World& world, const std::vector<SeedPerson>& people);

}  // namespace zv::dev
