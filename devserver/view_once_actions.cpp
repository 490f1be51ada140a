/*
 * Records that a member has opened a view-once message. The handler first settles whether the user
 * may open it, then marks the message and its media as opened and queues the message as an edit.
 */
#include "view_once_actions.h"

#include "chat_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

Reply viewOnceOpen(World& world, const Request& request) {
  const Json body = bodyOf(request);
  ChatWorld& chats = chatsOf(world);
  StoredMessage* message = chats.message(numberOf(idAt(body, "id")));
  if (!message) return Reply::fail("Message not found", 404);
  if (MemberAccess access = memberAccess(world, message->conversationId, request.user); access.refusal)
    return *access.refusal;
  // A message hidden from the user gets the same answer as an unknown id, so the reply does not
  // reveal that it exists.
  if (!chats.visibleTo(*message, request.user) || message->type == "deleted")
    return Reply::fail("Message not found", 404);
  if (message->senderId == request.user) return Reply::fail("You sent this", 403);
  const std::string mediaId = textAt(body, "media");
  const auto media = chats.media.find(mediaId);
  // The media must come from the message's own chat and its own sender, so an id from elsewhere
  // cannot be marked through this message.
  if (mediaId.empty() || media == chats.media.end() || media->second.conversationId != message->conversationId ||
      media->second.uploaderId != message->senderId)
    return Reply::fail("Media not found", 404);
  // Opening again changes nothing.
  if (!message->openedBy.insert(request.user).second) return Reply::ok();
  chats.onceOpened[mediaId].insert(request.user);
  // Reaches both sides as a changed record at their next poll.
  message->editedAt = chats.tick();
  // Carries the same tick as editedAt, so the list and the record agree on when the change
  // happened.
  chats.edits.emplace_back(message->editedAt, message->id);
  return Reply::ok();
}

}  // namespace

void installViewOnceActions(DevServer& server) {
  server.handle("api", "view_once_open", [&server](const Request& request) { return viewOnceOpen(server.world(), request); });
}

}  // namespace zv::dev
