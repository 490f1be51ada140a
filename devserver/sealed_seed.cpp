#include "sealed_seed.h"

#include <stdexcept>

#include "auth_actions.h"
#include "zv_crypto.h"

namespace zv::dev {

namespace {

constexpr int kSaltSize = 16;

std::string plainText(const std::string& words) {
  return nlohmann::ordered_json{{"t", "text"}, {"text", words}}.dump();
}

}  // namespace

SeedPerson giveAccountKeys(User& user) {
  ZvIdentity identity = ZvCrypto::generateIdentity();
  const QByteArray salt = ZvCrypto::randomBytes(kSaltSize);
  QByteArray passwordKey = ZvCrypto::passwordKey(QString::fromStdString(user.password), salt);
  user.publicKey = identity.publicKey.toStdString();
  user.privateKeyWrapped = ZvCrypto::lockWithKey(passwordKey, identity.privateKey).toStdString();
  user.keySalt = salt.toBase64().toStdString();
  ZvCrypto::wipe(passwordKey);
  SeedPerson person{user.id, user.publicKey, ZvCrypto::privateScalar(identity.privateKey)};
  ZvCrypto::wipe(identity.privateKey);
  return person;
}

SealedChat seedSealedChat(World& world, const std::string& type, const std::string& title,
                          const std::vector<SeedPerson>& members, const std::vector<SeedLine>& lines) {
  if (members.empty()) throw std::invalid_argument("a seeded chat needs members");
  ChatWorld& chats = chatsOf(world);
  std::vector<std::string> ids;
  for (const SeedPerson& person : members) ids.push_back(person.userId);
  Conversation& conversation = chats.addConversation(type, title, true, ids);
  SealedChat chat{conversation.id, ZvCrypto::randomBytes(ZvCrypto::kKeySize)};
  const SeedPerson& owner = members.front();
  for (const SeedPerson& person : members) {
    const QString wrapped =
        ZvCrypto::wrapChatKey(chat.key, owner.scalar, QString::fromStdString(person.publicKey));
    chats.giveKey(conversation, person.userId, 1, {wrapped.toStdString(), owner.publicKey});
  }
  addSealedLines(world, chat, members, lines);
  return chat;
}

void addSealedLines(World& world, const SealedChat& chat, const std::vector<SeedPerson>& members,
                    const std::vector<SeedLine>& lines) {
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  Conversation& conversation = found->second;
  const QString conversationId = QString::fromStdString(chat.id);
  for (const SeedLine& line : lines) {
    const SeedPerson& sender = members.at(line.from);
    const Json payload{{"t", "text"}, {"text", line.text}};
    const QString body = ZvCrypto::encryptMessage(chat.key, conversationId, QString::fromStdString(sender.userId),
                                                  payload, conversation.keyVersion);
    chats.addMessage(conversation, sender.userId, "encrypted", body.toStdString());
  }
}

std::vector<SeedLine> numberedLines(std::size_t count, std::size_t members) {
  std::vector<SeedLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back({members ? i % members : 0, "Ujumbe " + std::to_string(i + 1)});
  return lines;
}

const std::vector<DemoAccount>& demoAccounts() {
  static const std::vector<DemoAccount> accounts = {
      {"Neema Joseph", "0712 000 001", "neema-demo-1"},
      {"Baraka Mushi", "0712 000 002", "baraka-demo-2"},
      {"Zawadi Said", "0712 000 003", "zawadi-demo-3"},
  };
  return accounts;
}

std::vector<SeedPerson> seedDemoWorld(World& world) {
  std::vector<SeedPerson> people;
  for (const DemoAccount& demo : demoAccounts())
    people.push_back(giveAccountKeys(world.addUser(normalPhone(demo.phone), demo.name, demo.password)));
  const SeedPerson& neema = people[0];
  const SeedPerson& baraka = people[1];
  const SeedPerson& zawadi = people[2];
  seedSealedChat(world, "direct", "", {baraka, zawadi},
                 {{1, "Habari! Umefika salama?"}, {0, "Nzuri sana, asante. Tuonane kesho."}});
  seedSealedChat(world, "group", "Familia", {neema, baraka, zawadi},
                 {{2, "Karibuni kwenye kikundi cha familia."}, {1, "Asante! Mchango wa mwezi huu ni Jumamosi."}});
  seedSealedChat(world, "direct", "", {zawadi, neema}, {{0, "Ulipata ripoti niliyotuma?"}});
  // Channels are not end to end: their posts stay readable to the server.
  ChatWorld& chats = chatsOf(world);
  Conversation& channel = chats.addConversation("channel", "Habari za Mtaa", false, {neema.userId, baraka.userId, zawadi.userId});
  channel.members.front().role = "owner";
  chats.addMessage(channel, neema.userId, "text", plainText("Karibuni! Habari za mtaa wetu zitawekwa hapa."));
  return people;
}

}  // namespace zv::dev
