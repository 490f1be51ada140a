#pragma once
// The per-account stores held in memory (caches of records the server sent for the signed-in
// account): each tells here how it is emptied, and sign-out empties them all.
#include <functional>

namespace zv {

void onSignOut(std::function<void()> clear);
// Empties every per-account store.
void clearAccountStores();

}  // namespace zv
