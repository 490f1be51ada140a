/*
 * Stores a share in the live world and then posts the chat message that points to it. Both carry
 * the same share id and end time, so the message and the stored position describe one share.
 */
#include "live_seed.h"

#include <algorithm>
#include <stdexcept>

#include "chat_world.h"
#include "live_actions.h"
#include "zv_crypto/zv_crypto.h"

namespace zv::dev {

long long seedDemoLiveShare(World& world, const SealedChat& chat, const SeedPerson& sharer, double lat, double lng,
                           int minutes, const std::string& label, const std::string& kind) {
  ChatWorld& chats = chatsOf(world);
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  LiveWorld& live = liveOf(world);
  LiveShare share;
  share.id = ++live.lastId;
  share.conversation = chat.id;
  share.user = sharer.userId;
  const long long now = live.now();
  // Negative minutes give a share that has already ended: -30 puts the end half an hour back, and
  // updatedAt then takes that end instead of now. 60LL keeps the product in 64 bits.
  share.until = now + minutes * 60LL * 1000000;
  share.updatedAt = std::min(now, share.until);
  share.body = ZvCrypto::encryptMessage(chat.key, QString::fromStdString(chat.id), QString::fromStdString(sharer.userId),
                                        Json{{"lat", lat}, {"lng", lng}, {"acc", 15}}, found->second.keyVersion)
                   .toStdString();
  live.shares[share.id] = share;
  addSealedPayload(world, chat, sharer,
                   Json{{"t", kind}, {"id", share.id}, {"until", liveTime(share.until)}, {"lat", lat}, {"lng", lng},
                        {"label", label}});
  return share.id;
}

}  // namespace zv::dev
