/*
 * Fills a fake server's world with accounts, chats and media that are encrypted the way the app's
 * own would be. Account keys come first, since a chat's key is wrapped for each member with the
 * maker's private scalar and the member's public key; messages are then sealed with that chat key
 * and stored as ciphertext. Single chats are built step by step on the world, while bulk chats are
 * sealed on several threads and added afterwards on one. seedDemoWorld puts these pieces together
 * into the demo accounts' world, and its later steps use ids and people from the earlier ones.
 */
#include "sealed_seed.h"

#include "demo_cards.h"
#include "live_seed.h"
#include "memories_seed.h"
#include "demo_expressions.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "auth_actions.h"
#include "event_album_seed.h"
#include "event_seed.h"
#include "side_world.h"
#include "order_actions.h"
#include "shop_list_actions.h"
#include "shop_actions.h"
#include "side_world.h"
#include "zv_crypto/zv_crypto.h"

namespace zv::dev {

namespace {

constexpr int kSaltSize = 16;

// The same JSON shape that sealed messages carry inside, left readable for chats that are not end
// to end.
std::string plainText(const std::string& words) {
  return nlohmann::ordered_json{{"t", "text"}, {"text", words}}.dump();
}

// The demo accounts' keys, made by the first seed in this process and given again to every later world:
// the password derivation of each account is most of a seed's time.
struct DemoKeys {
  std::string publicKey, wrapped, salt;
  QByteArray scalar;
};

// The first call for an index makes the keys and later calls copy them onto the new world's user,
// so the same account has the same keys in every world of the process. The wrapped key opens with
// the password it was made under, so an index must always stand for the same password. The user id
// is taken from the current world, not from the kept entry.
SeedPerson giveDemoKeys(User& user, std::size_t index) {
  static std::mutex lock;
  static std::vector<DemoKeys> kept;
  // Held while keys are being made too, so two worlds seeded at once cannot make different keys
  // for one account.
  const std::lock_guard<std::mutex> held(lock);
  if (index >= kept.size()) kept.resize(index + 1);
  // An empty scalar marks an entry that is not filled yet; growing the list can leave such entries
  // below `index`.
  if (kept[index].scalar.isEmpty()) {
    SeedPerson made = giveAccountKeys(user);
    kept[index] = {user.publicKey, user.privateKeyWrapped, user.keySalt, made.scalar};
    return made;
  }
  const DemoKeys& keys = kept[index];
  user.publicKey = keys.publicKey;
  user.privateKeyWrapped = keys.wrapped;
  user.keySalt = keys.salt;
  return SeedPerson{user.id, user.publicKey, keys.scalar};
}

}  // namespace

// Needs user.password to be set, because the private key is locked with a key derived from it and
// the new salt. Replaces the user's three key fields and returns the raw scalar, which the caller
// needs to wrap chat keys.
SeedPerson giveAccountKeys(User& user) {
  ZvIdentity identity = ZvCrypto::generateIdentity();
  const QByteArray salt = ZvCrypto::randomBytes(kSaltSize);
  QByteArray passwordKey = ZvCrypto::passwordKey(QString::fromStdString(user.password), salt);
  user.publicKey = identity.publicKey.toStdString();
  user.privateKeyWrapped = ZvCrypto::lockWithKey(passwordKey, identity.privateKey).toStdString();
  user.keySalt = salt.toBase64().toStdString();
  ZvCrypto::wipe(passwordKey);
  // The scalar has to be taken out before the next line wipes the private key it comes from.
  SeedPerson person{user.id, user.publicKey, ZvCrypto::privateScalar(identity.privateKey)};
  ZvCrypto::wipe(identity.privateKey);
  return person;
}

// The first member acts as the owner who wraps the chat key for everyone, so that person's scalar
// must be filled in; of the others only the id and public key are used here. The lines are sealed
// last, with the key that has just been handed out, and the returned SealedChat keeps that key so
// more can be added later.
SealedChat seedSealedChat(World& world, const std::string& type, const std::string& title,
                          const std::vector<SeedPerson>& members, const std::vector<SeedLine>& lines) {
  if (members.empty()) throw std::invalid_argument("a seeded chat needs members");
  ChatWorld& chats = chatsOf(world);
  std::vector<std::string> ids;
  for (const SeedPerson& person : members) ids.push_back(person.userId);
  Conversation& conversation = chats.addConversation(type, title, true, ids);
  SealedChat chat{conversation.id, ZvCrypto::randomBytes(ZvCrypto::kKeySize)};
  const SeedPerson& owner = members.front();
  // The owner is in this loop too and gets a copy wrapped to their own public key. Each copy also
  // carries the owner's public key, the counterpart of the scalar it was wrapped with.
  for (const SeedPerson& person : members) {
    const QString wrapped =
        ZvCrypto::wrapChatKey(chat.key, owner.scalar, QString::fromStdString(person.publicKey));
    chats.giveKey(conversation, person.userId, 1, {wrapped.toStdString(), owner.publicKey});
  }
  addSealedLines(world, chat, members, lines);
  return chat;
}

// `from` in each line is a position in the `members` passed here, not in the chat's own member
// list, so the caller's order decides who speaks; a position past the end throws. The chat must
// already be in this world, since the key in `chat` is all that is brought along.
void addSealedLines(World& world, const SealedChat& chat, const std::vector<SeedPerson>& members,
                    const std::vector<SeedLine>& lines) {
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  Conversation& conversation = found->second;
  const QString conversationId = QString::fromStdString(chat.id);
  for (const SeedLine& line : lines) {
    const SeedPerson& sender = members.at(line.from);
    Json payload{{"t", "text"}, {"text", line.text}};
    if (!line.mentions.empty()) payload["mn"] = line.mentions;
    // The conversation id, the sender id and the key version all go into the sealing, so they must
    // be the ones the message is stored under.
    const QString body = ZvCrypto::encryptMessage(chat.key, conversationId, QString::fromStdString(sender.userId),
                                                  payload, conversation.keyVersion);
    chats.addMessage(conversation, sender.userId, "encrypted", body.toStdString());
  }
}

// Seals any payload, such as a game or a product, and returns the message id so that a later
// payload can refer to it. `type` is stored outside the encryption, where the server can read it.
long long addSealedPayload(World& world, const SealedChat& chat, const SeedPerson& from, const Json& payload,
                           const std::string& type) {
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  Conversation& conversation = found->second;
  const QString body = ZvCrypto::encryptMessage(chat.key, QString::fromStdString(chat.id),
                                                QString::fromStdString(from.userId), payload, conversation.keyVersion);
  return chats.addMessage(conversation, from.userId, type, body.toStdString()).id;
}

// Encrypts in two layers: the bytes are sealed with the chat key and stored as media, then a
// message sealed with the same key carries the media id, the iv and the mime type needed to open
// them. The server's record of the media holds ciphertext, its chat and its sender.
long long addSealedMedia(World& world, const SealedChat& chat, const SeedPerson& sender, const std::string& kind,
                         const QByteArray& bytes, const std::string& mime, long long duration) {
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  Conversation& conversation = found->second;
  const ZvSealedBytes sealed = ZvCrypto::encryptBytes(chat.key, bytes);
  const std::string mediaId = "m" + std::to_string(++chats.lastMediaId);
  chats.media[mediaId] = StoredMedia{chat.id, sender.userId, sealed.sealed.toStdString()};
  Json payload{{"t", kind}, {"media", mediaId}, {"iv", sealed.iv.toStdString()}, {"mime", mime}, {"caption", ""}};
  if (kind == "voice") payload["duration"] = duration;
  const QString body = ZvCrypto::encryptMessage(chat.key, QString::fromStdString(chat.id),
                                                QString::fromStdString(sender.userId), payload, conversation.keyVersion);
  return chats.addMessage(conversation, sender.userId, "encrypted", body.toStdString()).id;
}

// Draws a sunset over water with a dark hill and returns it as PNG bytes. All positions are
// fractions of the size, so any width and height give the same scene, and images of different
// sizes differ in their bytes.
QByteArray demoPhoto(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0x2b, 0x1d, 0x5c));
  sky.setColorAt(0.55, QColor(0xf0, 0x8a, 0x4b));
  // Two stops only 0.01 apart make a sharp horizon instead of a blend. The sun, centred at 0.5 of
  // the height with a radius of 0.11, reaches from 0.39 to 0.61 and so crosses it.
  sky.setColorAt(0.56, QColor(0x1f, 0x6f, 0x9f));
  sky.setColorAt(1, QColor(0x0c, 0x2d, 0x48));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xd1, 0x66));
  p.drawEllipse(QPointF(width * 0.62, height * 0.5), height * 0.11, height * 0.11);
  p.setBrush(QColor(0x12, 0x12, 0x12));
  QPolygonF hill;
  hill << QPointF(0, height * 0.7) << QPointF(width * 0.25, height * 0.52) << QPointF(width * 0.42, height * 0.66)
       << QPointF(width * 0.42, height) << QPointF(0, height);
  p.drawPolygon(hill);
  // Painting is ended explicitly so that the image is complete before it is saved.
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// Builds a mono 16-bit WAV of short rising notes, three a second. 3 seconds give 48000 frames, or
// 96000 bytes of samples after a 44-byte header.
QByteArray demoVoice(double seconds) {
  constexpr int kRate = 16000;
  const auto frames = static_cast<quint32>(seconds * kRate);
  QByteArray pcm(static_cast<qsizetype>(frames) * 2, '\0');
  auto* samples = reinterpret_cast<qint16*>(pcm.data());
  for (quint32 i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Each third of a second goes up one semitone from 330 Hz: at t = 1 the step is 3 and the tone
    // is 330 * 2^(3/12), about 392 Hz.
    const double tone = 330.0 * std::pow(2.0, std::floor(t * 3) / 12.0);
    // Rises from 0 to 1 and back within each note, so the pitch changes while the sound is silent
    // and no click is heard.
    const double envelope = 0.5 - 0.5 * std::cos(2 * M_PI * std::fmod(t * 3, 1.0));
    // The peak of 9000 stays well inside the 16-bit range, so the cast cannot overflow.
    samples[i] = static_cast<qint16>(9000 * envelope * std::sin(2 * M_PI * tone * t));
  }
  QByteArray wav;
  // WAV numbers are little-endian, so the bytes are written lowest first whatever the machine's
  // own order is.
  const auto put32 = [&wav](quint32 v) { for (int b = 0; b < 4; ++b) wav.append(static_cast<char>((v >> (8 * b)) & 0xff)); };
  const auto put16 = [&wav](quint16 v) { for (int b = 0; b < 2; ++b) wav.append(static_cast<char>((v >> (8 * b)) & 0xff)); };
  wav.append("RIFF");
  // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data chunk's header make 36, plus the samples.
  put32(36 + static_cast<quint32>(pcm.size()));
  wav.append("WAVEfmt ");
  // The format chunk in its fixed order: its length 16, PCM, one channel, the sample rate, bytes
  // per second, bytes per frame and bits per sample. Changing the rate, channels or sample width
  // means changing the fields derived from them too.
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  wav.append("data");
  put32(static_cast<quint32>(pcm.size()));
  wav.append(pcm);
  return wav;
}

// The senders take turns: with 3 members, "Ujumbe 4" (i = 3) comes from member 0 again. With 0
// members every line is from position 0, which avoids a division by zero.
std::vector<SeedLine> numberedLines(std::size_t count, std::size_t members) {
  std::vector<SeedLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back({members ? i % members : 0, "Ujumbe " + std::to_string(i + 1)});
  return lines;
}

namespace {

// ---- many chats for one account ----

struct Peer {
  std::string id;
  ZvIdentity identity;
  QByteArray scalar;
};

// What one chat needs, sealed away from the world (on any thread).
struct BulkChat {
  // Guessed before the chat exists, because the messages are sealed for this id; seedChats checks
  // the guess when it adds the chat.
  std::string id;  // the id the world will give it
  bool direct = true;
  std::vector<std::size_t> peers;                              // into the peer list; the first made the chat
  std::vector<std::pair<std::string, KeyCopy>> copies;         // member -> wrapped key
  std::vector<std::pair<std::string, std::string>> messages;  // sender -> body
};

const char* const kBulkLines[] = {
    "Habari! Umefika salama?",
    "Nzuri sana, asante. Tuonane kesho.",
    "Sawa, saa nne asubuhi.",
};

const char* const kPeerNames[] = {"Amina", "Juma", "Rehema", "Salim", "Upendo", "Tumaini", "Faraji", "Imani"};

// Sealed when `myKey` is given, plain otherwise.
void prepare(BulkChat& chat, const std::vector<Peer>& peers, const std::string& userId, const QString& myKey) {
  const Peer& maker = peers[chat.peers.front()];
  if (myKey.isEmpty()) {
    // The chat's maker says the first and third lines and the user answers with the second.
    // `copies` stays empty, so a plain chat is given no keys.
    for (int i = 0; i < 3; ++i) chat.messages.emplace_back(i == 1 ? userId : maker.id, plainText(kBulkLines[i]));
    return;
  }
  // Every chat has a key of its own. The maker, the first peer, wraps it for the user and then for
  // each peer, itself included, so all members can open the chat.
  QByteArray key = ZvCrypto::randomBytes(ZvCrypto::kKeySize);
  const std::string wrappedBy = maker.identity.publicKey.toStdString();
  chat.copies.emplace_back(userId, KeyCopy{ZvCrypto::wrapChatKey(key, maker.scalar, myKey).toStdString(), wrappedBy});
  for (std::size_t index : chat.peers)
    chat.copies.emplace_back(peers[index].id,
                             KeyCopy{ZvCrypto::wrapChatKey(key, maker.scalar, peers[index].identity.publicKey).toStdString(),
                                     wrappedBy});
  const QString conversation = QString::fromStdString(chat.id);
  for (int i = 0; i < 3; ++i) {
    const std::string sender = i == 1 ? userId : maker.id;
    const Json payload{{"t", "text"}, {"text", kBulkLines[i]}};
    // The key version 1 here must match the version under which seedChats hands out the copies.
    chat.messages.emplace_back(
        sender, ZvCrypto::encryptMessage(key, conversation, QString::fromStdString(sender), payload, 1).toStdString());
  }
  ZvCrypto::wipe(key);
}

// Runs f(i) for i in [0, count) on every core.
template <class F>
void onEveryCore(std::size_t count, F f) {
  // hardware_concurrency may return 0 when it cannot tell; one thread is used then.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      // Each thread steps by the number of threads, so every index is run exactly once: with 4
      // threads and 10 items, thread 1 takes 1, 5 and 9. No locks are used, so f(i) may write only
      // to what belongs to i, and it must not throw, since an exception that leaves a thread ends
      // the process.
      for (std::size_t i = t; i < count; i += threads) f(i);
    });
  for (std::thread& thread : running) thread.join();
}

// Works in stages: plan the chats, add the peers to the world, make their keys, seal every chat,
// then add the chats. The costly key work runs on threads that never touch the world; all changes
// to the world happen on the calling thread between those stages. An empty `myKey` makes plain
// chats, and an unknown user or a count of 0 or less does nothing.
void seedChats(World& world, const std::string& userId, const QString& myKey, int count) {
  if (!world.userById(userId) || count <= 0) return;
  const bool sealed = !myKey.isEmpty();
  ChatWorld& chats = chatsOf(world);
  // Two in three chats are direct with a peer of their own; every third is a group with two peers.
  std::vector<BulkChat> made(static_cast<std::size_t>(count));
  std::size_t peerCount = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Follows the world's own numbering, so nothing else may add a conversation between here and
    // the loop that adds these.
    made[i].id = "c" + std::to_string(chats.lastConversationId + static_cast<int>(i) + 1);
    made[i].direct = i % 3 != 2;
    // Peers are never shared between chats. For 6 chats, those at 2 and 5 are groups, so 1 + 1 + 2
    // + 1 + 1 + 2 = 8 peers are needed.
    made[i].peers.push_back(peerCount++);
    if (!made[i].direct) made[i].peers.push_back(peerCount++);
  }
  std::vector<Peer> peers(peerCount);
  for (std::size_t p = 0; p < peerCount; ++p) {
    char phone[32];  // numbers nobody has: the next user id after +2557
    std::snprintf(phone, sizeof phone, "+2557%08d", world.lastUserId + 1);
    const std::string name = std::string(kPeerNames[p % std::size(kPeerNames)]) + " " + std::to_string(p + 1);
    peers[p].id = world.addUser(phone, name, "demo-peer-" + std::to_string(p + 1)).id;
  }
  if (sealed) {
    onEveryCore(peerCount, [&](std::size_t p) {
      peers[p].identity = ZvCrypto::generateIdentity();
      peers[p].scalar = ZvCrypto::privateScalar(peers[p].identity.privateKey);
    });
    // Stored only after all the key threads have been joined, so the world is changed by one
    // thread.
    for (const Peer& peer : peers) world.userById(peer.id)->publicKey = peer.identity.publicKey.toStdString();
  }
  // The threads share `peers` for reading, and each writes only to its own made[i].
  onEveryCore(made.size(), [&](std::size_t i) { prepare(made[i], peers, userId, myKey); });
  // Must run in index order, since the ids were handed out in that order when the chats were
  // planned.
  for (std::size_t i = 0; i < made.size(); ++i) {
    BulkChat& chat = made[i];
    std::vector<std::string> members;
    for (std::size_t index : chat.peers) members.push_back(peers[index].id);
    members.push_back(userId);
    const std::string title = chat.direct ? std::string() : "Kikundi " + std::to_string(i + 1);
    Conversation& conversation = chats.addConversation(chat.direct ? "direct" : "group", title, sealed, members);
    // A chat with another id would hold messages sealed for the wrong conversation, so seeding
    // stops here instead of leaving a chat that cannot be read.
    if (conversation.id != chat.id) throw std::logic_error("the demo chats were sealed for other ids");
    for (auto& [member, copy] : chat.copies) chats.giveKey(conversation, member, 1, std::move(copy));
    for (auto& [sender, body] : chat.messages) chats.addMessage(conversation, sender, sealed ? "encrypted" : "text", body);
  }
  for (Peer& peer : peers) ZvCrypto::wipe(peer.scalar);
}

}  // namespace

// Only the person's id and public key are needed: the peers make the chat keys and wrap them to
// that public key.
void seedSealedChats(World& world, const SeedPerson& person, int count) {
  seedChats(world, person.userId, QString::fromStdString(person.publicKey), count);
}

// The empty key is what tells seedChats and prepare to leave the chats unencrypted.
void seedPlainChats(World& world, const std::string& userId, int count) { seedChats(world, userId, QString(), count); }

// The order is part of the contract: seedDemoWorld picks people by position, and the position also
// selects the kept keys in giveDemoKeys. Add new accounts at the end.
const std::vector<DemoAccount>& demoAccounts() {
  static const std::vector<DemoAccount> accounts = {
      {"Neema Joseph", "0712 000 001", "neema-demo-1"},
      {"Baraka Mushi", "0712 000 002", "baraka-demo-2"},
      {"Zawadi Said", "0712 000 003", "zawadi-demo-3"},
      {"Msaada Zelvoran", "0712 000 004", "msaada-demo-4"},  // the team account
      {"Rehema Mtumishi", "0712 000 005", "rehema-staff-5"},  // staff: the Admin pages
  };
  return accounts;
}

// Needs a world whose demo phone numbers are still free. The returned people stand in the order of
// demoAccounts(), and callers pick them by position. In the chats below, the number that opens
// each line is a position in the member list of that same call, so 0 is a different person from
// chat to chat.
std::vector<SeedPerson> seedDemoWorld(World& world) {
  std::vector<SeedPerson> people;
  for (std::size_t i = 0; i < demoAccounts().size(); ++i) {
    const DemoAccount& demo = demoAccounts()[i];
    people.push_back(giveDemoKeys(world.addUser(normalPhone(demo.phone), demo.name, demo.password), i));
  }
  const SeedPerson& neema = people[0];
  const SeedPerson& baraka = people[1];
  const SeedPerson& zawadi = people[2];
  const SeedPerson& team = people[3];
  world.userById(team.userId)->extra["official"] = true;
  // The assistant is on for every demo account.
  for (const SeedPerson& person : people) world.userById(person.userId)->extra["assistant"] = true;
  seedSealedChat(world, "direct", "", {team, neema}, {{0, "Karibu Zelvoran! Tukusaidie nini leo?"}});
  const SealedChat barakaZawadi = seedSealedChat(world, "direct", "", {baraka, zawadi},
                 {{1, "Habari! Umefika salama?"}, {0, "Nzuri sana, asante. Tuonane kesho."}});
  // Zawadi shares where she is with Baraka for the next 8 hours.
  seedDemoLiveShare(world, barakaZawadi, zawadi, -6.8161, 39.2803, 480, "Soko la Kariakoo");
  const SealedChat family =
      seedSealedChat(world, "group", "Familia", {neema, baraka, zawadi},
                     {{2, "Karibuni kwenye kikundi cha familia."}, {1, "Asante! Mchango wa mwezi huu ni Jumamosi."}});
  addSealedMedia(world, family, zawadi, "image", demoPhoto(), "image/png");
  addSealedMedia(world, family, baraka, "voice", demoVoice(), "audio/wav", 3);
  chatsOf(world).speech = true;
  // Shop links with mentions, a product link and an ordinary link.
  addSealedLines(world, family, {neema, baraka, zawadi},
                 {{2, "@Neema @all mboga mpya dukani kwangu: http://127.0.0.1/duka/zawadi-mboga", {neema.userId, "all"}},
                  {2, "Sukuma wiki leo: http://127.0.0.1/?product=p1"},
                  {0, "Ratiba iko hapa: www.example.com/ratiba."}});
  // Zawadi's shop, for the shop links of the chats.
  Shop& shop = addShop(world, zawadi.userId, "Zawadi Mboga", "zawadi-mboga");
  shop.category = "Mboga na matunda";
  shop.hours = "Kila siku 7:00 - 19:00";
  shop.place = "Soko la Kariakoo, Dar es Salaam";
  shop.offer = "Nunua sukuma wiki 3, upate mchicha bure";
  shop.pin = std::pair{-6.8176, 39.2728};
  shop.pinExact = true;
  shop.verified = true;
  shop.ratingAvg = 4.5;
  shop.ratingCount = 12;
  shop.reviews = Json::array({Json{{"stars", 5}, {"comment", "Mboga safi kila siku."}, {"name", "Baraka"}},
                              Json{{"stars", 4}, {"comment", "Huduma nzuri, wanaleta haraka."}, {"name", "Amina"}}});
  // The picture is put into the product itself as a data URI, so it needs no stored media and no
  // chat key.
  addProduct(world, zawadi.userId, "Sukuma wiki", 1500, 40).photo =
      "data:image/png;base64," + demoPhoto(240, 240).toBase64().toStdString();
  addProduct(world, zawadi.userId, "Mchicha", 1000, std::nullopt);
  addProduct(world, zawadi.userId, "Zawadi ya bure", 0, 5);
  addProduct(world, zawadi.userId, "Nyanya (fungu)", 2000, 3);
  addProduct(world, zawadi.userId, "Vitunguu", 2500, 0);
  GroupEvent& wedding = seedDemoWedding(world, family.id, neema.userId);
  // Zawadi answered for two, so the guest list has someone on it.
  EventGuest& zawadiComes = wedding.guests[zawadi.userId];
  zawadiComes.rsvp = "yes";
  zawadiComes.people = 2;
  // The code joins the event id to a counter that is raised for every ticket, so no two tickets
  // made this way are alike.
  zawadiComes.ticket = "ZVT-" + wedding.id + "-" + std::to_string(++sidesOf(world).lastTicket);
  seedDemoAlbum(world, wedding.id, {baraka.userId, zawadi.userId});
  // Zawadi's chat with Neema: Neema's earlier order from the shop (paid on delivery, waiting for
  // Zawadi), then the shop's link and a shared product.
  ShopOrder& demoOrder = addShopOrder(world, neema.userId, zawadi.userId,
                                      Json::array({Json{{"name", "Sukuma wiki"}, {"qty", 3}, {"price", 1500}},
                                                   Json{{"name", "Mchicha"}, {"qty", 2}, {"price", 1000}},
                                                   Json{{"name", "Nyanya (fungu)"}, {"qty", 1}, {"price", 2000}},
                                                   Json{{"name", "Karoti"}, {"qty", 4}, {"price", 500}}}),
                                      "delivery");
  demoOrder.note = "Leta jioni tafadhali, baada ya saa kumi.";
  seedShopListsDemo(world, zawadi.userId, baraka.userId, neema.userId, team.userId);
  // Made after the order, because the order message below carries the order's id. Zawadi is listed
  // first, so she is the one who wraps this chat's key and speaks the lines numbered 0.
  const SealedChat shopChat = seedSealedChat(world, "direct", "", {zawadi, neema});
  // An order message is a side record: it names the order, whose words stay on the server's side anyway.
  chatsOf(world).addMessage(chatsOf(world).conversations.at(shopChat.id), neema.userId, "order",
                            Json{{"id", demoOrder.id}}.dump());
  addSealedLines(world, shopChat, {zawadi, neema},
                 {{0, "Ulipata ripoti niliyotuma?"}, {0, "Duka langu liko hapa: http://127.0.0.1/duka/zawadi-mboga"}});
  addSealedPayload(world, shopChat, zawadi, Json{{"t", "product"}, {"id", "p1"}});
  // Games: Neema's draughts game, which Zawadi joined with the first move, and a Bao game of Baraka's
  // that waits for a player.
  const SealedChat games = seedSealedChat(world, "group", "Michezo", {neema, baraka, zawadi},
                                          {{1, "Karibuni tucheze!"}});
  // The id of the game's message is kept because the move that follows names its game by it.
  const long long drafti = addSealedPayload(world, games, neema, Json{{"t", "game"}, {"g", "drafti"}});
  addSealedPayload(world, games, zawadi,
                   Json{{"t", "move"}, {"g", std::to_string(drafti)}, {"n", 0}, {"p", Json::array({40, 33})}}, "vote");
  addSealedPayload(world, games, baraka, Json{{"t", "game"}, {"g", "bao"}});
  // Photos of the last game day, for the group's info page.
  addSealedLines(world, games, {neema, baraka, zawadi}, {{2, "Picha za siku ya michezo:"}});
  const SeedPerson* takers[] = {&zawadi, &baraka, &neema};
  // Seven photos in turn: Zawadi sends three, Baraka and Neema two each. The width grows from 360
  // to 600 and the height cycles through 240, 270, 300 and 330, so no two pictures have the same
  // size.
  for (int i = 0; i < 7; ++i)
    addSealedMedia(world, games, *takers[i % 3], "image", demoPhoto(360 + 40 * i, 240 + 30 * (i % 4)), "image/png");
  // The message cards: a poll, shared contacts, a place, a document and a video.
  const SealedChat plans = seedSealedChat(world, "group", "Mipango ya Harusi", {zawadi, neema},
                                          {{0, "Tupange harusi ya Rehema hapa."}});
  seedDemoCards(world, plans, neema, zawadi);
  // Stickers, a view-once photo and an announcement among friends.
  const SealedChat friends = seedSealedChat(world, "group", "Marafiki", {neema, baraka, zawadi},
                                            {{1, "Mambo marafiki!"}});
  seedDemoExpressions(world, friends, {neema, baraka, zawadi});
  // Channels are not end to end: their posts stay readable to the server.
  ChatWorld& chats = chatsOf(world);
  Conversation& channel = chats.addConversation("channel", "Habari za Mtaa", false, {neema.userId, baraka.userId, zawadi.userId});
  // The owner is set by hand and is the first id in the list above, so the order of that list
  // matters.
  channel.members.front().role = "owner";
  channel.description = "Habari na matangazo ya mtaa wetu.";
  chats.addMessage(channel, neema.userId, "text", plainText("Karibuni! Habari za mtaa wetu zitawekwa hapa."));
  // A public channel nobody of the friends follows yet, to find and follow.
  Conversation& market = chats.addConversation("channel", "Soko la Kariakoo", false, {baraka.userId});
  market.members.front().role = "owner";
  market.description = "Bei za leo sokoni, kila asubuhi.";
  chats.addMessage(market, baraka.userId, "text", plainText("Nyanya zimeshuka bei leo."));
  // Memories: a family group whose messages are dated back, for "On this day".
  seedDemoMemories(world, {neema, baraka, zawadi});
  return people;
}

}  // namespace zv::dev
