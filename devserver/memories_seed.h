#pragma once
// Demo memories: messages of a seeded chat dated this day a month, a year and three years back.
#include <vector>

#include "sealed_seed.h"

namespace zv::dev {

// A group "Ukoo wa Bibi" of the members (at least three) with sealed lines and a photo dated back on the
// server's clock (East Africa Time).
void seedDemoMemories(World& world, const std::vector<SeedPerson>& members);

}  // namespace zv::dev
