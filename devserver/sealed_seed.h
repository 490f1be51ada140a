#pragma once
// Seeding the fake server with end-to-end chats made by the app's own crypto code: account keys locked
// under each user's password, chat keys wrapped for every member, messages sealed as the app seals them.
// Used by the demo run and by tests; it needs the engine library (zvcore) for the crypto.
#include <QByteArray>
#include <string>
#include <vector>

#include "chat_world.h"
#include "net/json.h"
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

// Adds one sealed payload of a message type ("encrypted" for a message, "vote" for a hidden update such
// as a game move) from a member; gives the stored message's id.
long long addSealedPayload(World& world, const SealedChat& chat, const SeedPerson& from, const Json& payload,
                           const std::string& type = "encrypted");
// Adds a sealed media message (photo "image", voice "voice") to a seeded conversation: the bytes sealed
// with the chat key and stored as uploaded media, the payload as the app sends it. Gives the message id.
long long addSealedMedia(World& world, const SealedChat& chat, const SeedPerson& sender, const std::string& kind,
                         const QByteArray& bytes, const std::string& mime, long long duration = 0);
// Demo media made on the spot: a PNG picture of a sunset over the sea, and a short WAV of rising tones.
QByteArray demoPhoto(int width = 960, int height = 640);
QByteArray demoVoice(double seconds = 3.0);

// `count` short numbered lines taking turns between the members.
std::vector<SeedLine> numberedLines(std::size_t count, std::size_t members);

// The demo accounts of zv-devserver --demo.
struct DemoAccount {
  const char* name;
  const char* phone;  // as typed in the app
  const char* password;
};
const std::vector<DemoAccount>& demoAccounts();

// The demo world: the demo accounts with account keys (made once per process, the same in every world), end-to-end
// direct chats and a group between them, a games group with a draughts game under way and a new Bao game,
// and a channel; the family group holds a photo and a voice message, and the server offers voice to text.
// The first two accounts have no chat yet: they start theirs from the app. The last account is a team
// account (official) with a chat with the first, who has the assistant on.
// Returns the seeded people in the order of demoAccounts().
std::vector<SeedPerson> seedDemoWorld(World& world);

}  // namespace zv::dev
