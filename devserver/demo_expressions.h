#pragma once
// The demo's stickers, view-once photos and announcement, seeded into a group of three.
#include "sealed_seed.h"

namespace zv::dev {

// In the group: a word sticker and an emoji sticker, a view-once photo from the third member to the
// others, and an announcement by the first member that the third has confirmed.
void seedDemoExpressions(World& world, const SealedChat& chat, const std::vector<SeedPerson>& members);

}  // namespace zv::dev
