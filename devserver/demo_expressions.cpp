/*
 * Adds stickers, a view-once photo and a confirmed announcement to an existing group chat. Plain
 * payloads go through addSealedPayload, while the photo is encrypted, stored and posted here by
 * hand. Both checks come before the first post, so a bad call throws with nothing added.
 */
#include "demo_expressions.h"

#include <stdexcept>

#include "zv_crypto/zv_crypto.h"

namespace zv::dev {

void seedDemoExpressions(World& world, const SealedChat& chat, const std::vector<SeedPerson>& members) {
  // Indexes 0 to 2 are used below; members beyond the third are ignored.
  if (members.size() < 3) throw std::invalid_argument("three members are needed");
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  addSealedPayload(world, chat, members[1], Json{{"t", "sticker"}, {"id", "sw:mambo"}});
  addSealedPayload(world, chat, members[2], Json{{"t", "sticker"}, {"id", "em:\xF0\x9F\x98\x82"}});
  // A view-once photo: sealed like any photo, its payload marked "vo".
  const SeedPerson& sender = members[2];
  const ZvSealedBytes sealed = ZvCrypto::encryptBytes(chat.key, demoPhoto(640, 420));
  const std::string mediaId = "m" + std::to_string(++chats.lastMediaId);
  // Stored before the message is posted, so the id in the payload already leads to the sealed
  // bytes.
  chats.media[mediaId] = StoredMedia{chat.id, sender.userId, sealed.sealed.toStdString()};
  const Json payload{{"t", "image"}, {"media", mediaId}, {"iv", sealed.iv.toStdString()}, {"mime", "image/png"},
                     {"caption", ""}, {"vo", 1}};
  // Uses the conversation's current key version, read from the record found above.
  const QString body = ZvCrypto::encryptMessage(chat.key, QString::fromStdString(chat.id),
                                                QString::fromStdString(sender.userId), payload, found->second.keyVersion);
  chats.addMessage(found->second, sender.userId, "encrypted", body.toStdString());
  const long long notice = addSealedPayload(
      world, chat, members[0], Json{{"t", "notice"}, {"text", "Mkutano wa familia ni Jumamosi saa nne asubuhi nyumbani kwa Bibi."}});
  // The confirmation names the announcement by its number as a string, so it must follow it.
  addSealedPayload(world, chat, members[2], Json{{"t", "ack"}, {"m", std::to_string(notice)}}, "vote");
}

}  // namespace zv::dev
