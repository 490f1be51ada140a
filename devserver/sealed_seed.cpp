#include "sealed_seed.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "chat_world.h"
#include "zv_crypto.h"

namespace zv::dev {

namespace {

using zv::ZvCrypto;

struct Peer {
  std::string id;
  zv::ZvIdentity identity;
  QByteArray scalar;
};

// What one chat needs, sealed away from the world.
struct SealedChat {
  std::string id;  // the id the world will give it
  bool direct = true;
  std::vector<std::size_t> peers;                         // indexes into the peer list; the first made the chat
  std::vector<std::pair<std::string, KeyCopy>> copies;    // member -> wrapped key
  std::vector<std::pair<std::string, std::string>> messages;  // sender -> sealed body
};

const char* const kLines[] = {
    "Habari! Umefika salama?",
    "Nzuri sana, asante. Tuonane kesho.",
    "Sawa, saa nne asubuhi.",
};

const char* const kPeerNames[] = {"Amina", "Baraka", "Juma", "Rehema", "Salim", "Upendo", "Tumaini", "Faraji"};

void seal(SealedChat& chat, const std::vector<Peer>& peers, const std::string& userId, const QString& myKey) {
  if (myKey.isEmpty()) {
    for (int i = 0; i < 3; ++i)
      chat.messages.emplace_back(i == 1 ? userId : peers[chat.peers.front()].id,
                                 Json{{"t", "text"}, {"text", kLines[i]}}.dump());
    return;
  }
  const QByteArray key = ZvCrypto::randomBytes(ZvCrypto::kKeySize);
  const Peer& maker = peers[chat.peers.front()];
  chat.copies.emplace_back(userId, KeyCopy{ZvCrypto::wrapChatKey(key, maker.scalar, myKey).toStdString(),
                                           maker.identity.publicKey.toStdString()});
  for (std::size_t index : chat.peers) {
    const Peer& peer = peers[index];
    chat.copies.emplace_back(peer.id, KeyCopy{ZvCrypto::wrapChatKey(key, maker.scalar, peer.identity.publicKey).toStdString(),
                                              maker.identity.publicKey.toStdString()});
  }
  const QString conversation = QString::fromStdString(chat.id);
  for (int i = 0; i < 3; ++i) {
    const std::string sender = i == 1 ? userId : maker.id;
    const Json payload{{"t", "text"}, {"text", kLines[i]}};
    chat.messages.emplace_back(
        sender, ZvCrypto::encryptMessage(key, conversation, QString::fromStdString(sender), payload, 1).toStdString());
  }
}

// Runs f(i) for i in [0, count) on every core.
template <class F>
void onEveryCore(std::size_t count, F f) {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      for (std::size_t i = t; i < count; i += threads) f(i);
    });
  for (std::thread& thread : running) thread.join();
}

}  // namespace

void giveAccountKeys(World& world, const std::string& userId) {
  User* user = world.userById(userId);
  if (!user || !user->publicKey.empty()) return;
  const zv::ZvIdentity identity = ZvCrypto::generateIdentity();
  const QByteArray salt = ZvCrypto::randomBytes(16);
  const QByteArray key = ZvCrypto::passwordKey(QString::fromStdString(user->password), salt);
  user->publicKey = identity.publicKey.toStdString();
  user->privateKeyWrapped = ZvCrypto::lockWithKey(key, identity.privateKey).toStdString();
  user->keySalt = salt.toBase64().toStdString();
}

namespace {

// Sealed when the user has a public key to wrap for, else plain.
void seedChats(World& world, const std::string& userId, int count, bool sealed) {
  if (sealed) giveAccountKeys(world, userId);
  const User* me = world.userById(userId);
  if (!me || count <= 0) return;
  const QString myKey = sealed ? QString::fromStdString(me->publicKey) : QString();
  ChatWorld& chats = chatsOf(world);

  // Two in three chats are direct with a peer of their own; every third is a group with two peers.
  std::vector<SealedChat> made(static_cast<std::size_t>(count));
  std::size_t peerCount = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    made[i].id = "c" + std::to_string(chats.lastConversationId + static_cast<int>(i) + 1);
    made[i].direct = i % 3 != 2;
    made[i].peers.push_back(peerCount++);
    if (!made[i].direct) made[i].peers.push_back(peerCount++);
  }
  std::vector<Peer> peers(peerCount);
  for (std::size_t p = 0; p < peerCount; ++p) {
    char phone[32];  // unused numbers: the next user id after +2557
    std::snprintf(phone, sizeof phone, "+2557%08d", world.lastUserId + 1);
    const std::string name = std::string(kPeerNames[p % std::size(kPeerNames)]) + " " + std::to_string(p + 1);
    peers[p].id = world.addUser(phone, name, "demo-peer-" + std::to_string(p + 1)).id;
  }
  onEveryCore(sealed ? peerCount : 0, [&](std::size_t p) {
    peers[p].identity = ZvCrypto::generateIdentity();
    peers[p].scalar = ZvCrypto::privateScalar(peers[p].identity.privateKey);
  });
  if (sealed)
    for (const Peer& peer : peers) world.userById(peer.id)->publicKey = peer.identity.publicKey.toStdString();
  onEveryCore(made.size(), [&](std::size_t i) { seal(made[i], peers, userId, myKey); });

  for (std::size_t i = 0; i < made.size(); ++i) {
    SealedChat& chat = made[i];
    std::vector<std::string> members;
    for (std::size_t index : chat.peers) members.push_back(peers[index].id);
    members.push_back(userId);
    const std::string title = chat.direct ? std::string() : "Kikundi " + std::to_string(i + 1);
    Conversation& conversation = chats.addConversation(chat.direct ? "direct" : "group", title, sealed, members);
    if (conversation.id != chat.id) throw std::logic_error("the demo chats were sealed for other ids");
    for (auto& [member, copy] : chat.copies) chats.giveKey(conversation, member, 1, std::move(copy));
    for (auto& [sender, body] : chat.messages) chats.addMessage(conversation, sender, sealed ? "encrypted" : "text", body);
  }
}

}  // namespace

void seedSealedChats(World& world, const std::string& userId, int count) { seedChats(world, userId, count, true); }

void seedPlainChats(World& world, const std::string& userId, int count) { seedChats(world, userId, count, false); }

}  // namespace zv::dev
