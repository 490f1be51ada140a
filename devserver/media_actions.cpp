#include "media_actions.h"

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

Conversation* conversationOf(World& world, const std::string& id, const std::string& userId) {
  auto& conversations = chatsOf(world).conversations;
  const auto it = conversations.find(id);
  return it != conversations.end() && it->second.member(userId) ? &it->second : nullptr;
}

Reply upload(World& world, const Request& request) {
  const std::string conversationId = queryValue(request, "conv");
  if (!conversationOf(world, conversationId, request.user)) return Reply::fail("Chat not found", 404);
  if (request.body.empty()) return Reply::fail("The file is empty", 400);
  ChatWorld& chats = chatsOf(world);
  const std::string id = "m" + std::to_string(++chats.lastMediaId);
  chats.media[id] = StoredMedia{conversationId, request.user, request.body};
  return Reply::ok({{"id", id}});
}

Reply media(World& world, const Request& request) {
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.media.find(queryValue(request, "id"));
  if (it == chats.media.end() || !conversationOf(world, it->second.conversationId, request.user))
    return Reply::fail("Not found", 404);
  Reply reply;
  reply.body = it->second.bytes;
  reply.contentType = "application/octet-stream";
  return reply;
}

}  // namespace

void installMediaActions(DevServer& server) {
  server.handle("api", "upload", [&server](const Request& request) { return upload(server.world(), request); });
  server.handle("api", "media", [&server](const Request& request) { return media(server.world(), request); });
}

}  // namespace zv::dev
