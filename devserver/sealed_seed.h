#pragma once
// Demo chats sealed end to end with the app's own crypto code, as real clients seal them: each
// member's copy of a chat key is wrapped by the peer who made the chat, and messages are sealed
// under the chat key for their conversation and sender.
#include <string>

#include "world.h"

namespace zv::dev {

// Gives the account an identity, its private key locked with the account's password as the app locks
// it at the first sign-in. Does nothing when the account has keys or does not exist.
void giveAccountKeys(World& world, const std::string& userId);

// Adds `count` end-to-end chats for the user (who gets account keys first): two in three are direct
// chats with a demo peer of their own, the others groups with two peers; each has three sealed
// messages. The sealing runs on every core.
void seedSealedChats(World& world, const std::string& userId, int count);
// The same chats without end-to-end encryption (plain bodies, no keys), to compare against.
void seedPlainChats(World& world, const std::string& userId, int count);

}  // namespace zv::dev
