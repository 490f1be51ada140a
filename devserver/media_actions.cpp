/*
 * Keeps uploaded bytes under a fresh media id, with their conversation and uploader, and gives
 * them back to members of that conversation. An upload has to come first, because its id is what a
 * later read looks up. Transcription checks the audio request against a stored message but answers
 * from prepared texts and keeps none of the bytes.
 */
#include "media_actions.h"

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// Null stands both for an unknown conversation and for one the user is not in, so callers give the
// same 404 for either.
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
  // The counter goes up before it is used: with lastMediaId at 4 the new id is "m5".
  const std::string id = "m" + std::to_string(++chats.lastMediaId);
  chats.media[id] = StoredMedia{conversationId, request.user, request.body};
  return Reply::ok({{"id", id}});
}

Reply media(World& world, const Request& request) {
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.media.find(queryValue(request, "id"));
  // The end test must stay first, since the membership check reads through the iterator. The
  // conversation is the one recorded at upload, not one named in the request.
  if (it == chats.media.end() || !conversationOf(world, it->second.conversationId, request.user))
    return Reply::fail("Not found", 404);
  // View-once media is handed to each member once.
  if (const auto once = chats.onceOpened.find(it->first);
      once != chats.onceOpened.end() && once->second.count(request.user))
    return Reply::fail("This media was opened already", 410);
  Reply reply;
  reply.body = it->second.bytes;
  reply.contentType = "application/octet-stream";
  return reply;
}

// The scripted text of a voice message of the user's conversation.
Reply transcribe(World& world, const Request& request) {
  ChatWorld& chats = chatsOf(world);
  if (!chats.speech) return Reply::fail("Voice to text is not available.", 403);
  const std::string conversationId = queryValue(request, "conv");
  if (!conversationOf(world, conversationId, request.user)) return Reply::fail("Chat not found", 404);
  const long long messageId = numberOf(queryValue(request, "message"));
  const StoredMessage* message = messageId > 0 ? chats.message(messageId) : nullptr;
  if (!message || message->conversationId != conversationId || !chats.visibleTo(*message, request.user))
    return Reply::fail("Message not found", 404);
  const std::string seconds = queryValue(request, "seconds");
  // The text "0" is let through by itself, because the other test refuses a length that does not
  // read as positive.
  if (seconds.empty() || (seconds != "0" && numberOf(seconds) <= 0)) return Reply::fail("Bad length", 400);
  if (queryValue(request, "type").rfind("audio/", 0) != 0) return Reply::fail("Not audio", 400);
  if (request.body.empty()) return Reply::fail("The file is empty", 400);
  const auto scripted = chats.transcripts.find(std::to_string(messageId));
  // A text kept for this message id wins over the general transcriptText.
  return Reply::ok({{"text", scripted != chats.transcripts.end() ? scripted->second : chats.transcriptText}});
}

}  // namespace

void installMediaActions(DevServer& server) {
  server.handle("api", "upload", [&server](const Request& request) { return upload(server.world(), request); });
  server.handle("api", "media", [&server](const Request& request) { return media(server.world(), request); });
  server.handle("api", "tool_transcribe", [&server](const Request& request) { return transcribe(server.world(), request); });
}

}  // namespace zv::dev
