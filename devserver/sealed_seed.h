#pragma once
// Seeding the fake server with end-to-end chats made by the app's own crypto code: account keys locked
// under each user's password, chat keys wrapped for every member, messages sealed as the app seals them.
// Used by the demo run and by tests; it needs the engine library (zvcore) for the crypto.
#include <QByteArray>
#include <string>
#include <vector>

#include "chat_world.h"
#include "world.h"

namespace zv::dev {

// A user with account keys: what a seeder needs to wrap keys and seal messages as that user.
struct SeedPerson {
  std::string userId;
  std::string publicKey;  // JWK text
  QByteArray scalar;      // the private scalar
};

// Makes a key pair for the user and locks the private key under the user's password, as the app does
// on the first sign-in. Slow on purpose (the password key derivation): about a third of a second.
SeedPerson giveAccountKeys(User& user);

// One seeded message: who of the members sends it, and its text.
struct SeedLine {
  std::size_t from = 0;  // index into the members
  std::string text;
  std::vector<std::string> mentions = {};  // the payload's `mn`: user ids or "all"
};

// An end-to-end conversation being seeded: its id and chat key (version 1).
struct SealedChat {
  std::string id;
  QByteArray key;
};

// A new end-to-end "direct" or "group" conversation of the members (the first is the owner), its key
// made by the owner and wrapped for every member, with the lines sealed in order.
SealedChat seedSealedChat(World& world, const std::string& type, const std::string& title,
                          const std::vector<SeedPerson>& members, const std::vector<SeedLine>& lines = {});

// Adds sealed text messages to a seeded conversation; `from` indexes `members`.
void addSealedLines(World& world, const SealedChat& chat, const std::vector<SeedPerson>& members,
                    const std::vector<SeedLine>& lines);

// Many end-to-end chats for one account, to measure large signed-in starts: two in three are direct
// chats with a demo peer of their own, the others groups with two peers; each has three sealed
// messages, its key wrapped for every member by the peer who made it. The sealing runs on every core.
void seedSealedChats(World& world, const SeedPerson& person, int count);
// The same chats without end-to-end encryption (plain bodies, no keys), to compare against.
void seedPlainChats(World& world, const std::string& userId, int count);

// `count` short numbered lines taking turns between the members.
std::vector<SeedLine> numberedLines(std::size_t count, std::size_t members);

// The demo accounts of zv-devserver --demo.
struct DemoAccount {
  const char* name;
  const char* phone;  // as typed in the app
  const char* password;
};
const std::vector<DemoAccount>& demoAccounts();

// The demo world: the demo accounts with account keys, end-to-end direct chats and a group between them,
// and a channel. The first two accounts have no chat yet: they start theirs from the app.
// Returns the seeded people in the order of demoAccounts().
std::vector<SeedPerson> seedDemoWorld(World& world);

}  // namespace zv::dev
