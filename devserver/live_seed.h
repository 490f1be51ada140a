#pragma once
// The demo's running live location: a share with a sealed position and its chat message.
#include "sealed_seed.h"

namespace zv::dev {

// The sharer shares a place in the seeded chat for `minutes` from now (a share that ended that long
// ago when negative), as a message of `kind` ("live", or "sos" for an emergency alert); gives the
// share id.
long long seedDemoLiveShare(World& world, const SealedChat& chat, const SeedPerson& sharer, double lat, double lng,
                           int minutes, const std::string& label, const std::string& kind = "live");

}  // namespace zv::dev
