/*
 * Handles deleting, pinning, read details, view counts, solved marks and paged history for stored
 * messages. Handlers first settle whether the caller may act, through messageFor for a message id
 * or memberAccess for a conversation, and change or read the chat world only after that. Changes
 * to a conversation's own fields, such as its pin, also give it a new stamp from the chat clock,
 * so the two must be set together.
 */
#include "message_ops_actions.h"

#include <algorithm>

#include "chat_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// The most ids one channel_views request may name; a longer list is refused whole, not cut.
constexpr std::size_t kViewIdsMax = 200;

// The message of an id that the user may act on, or the refusal: 404 when it does not reach them,
// 403 when its chat is not theirs.
std::pair<StoredMessage*, std::optional<Reply>> messageFor(World& world, const std::string& id,
                                                           const std::string& userId) {
  ChatWorld& chats = chatsOf(world);
  StoredMessage* message = chats.message(numberOf(id));
  if (!message) return {nullptr, Reply::fail("Message not found", 404)};
  if (MemberAccess access = memberAccess(world, message->conversationId, userId); access.refusal)
    return {nullptr, access.refusal};
  // A message hidden from the user gets the same answer as one that does not exist.
  if (!chats.visibleTo(*message, userId)) return {nullptr, Reply::fail("Message not found", 404)};
  return {message, std::nullopt};
}

Reply deleteMessage(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [message, refusal] = messageFor(world, idAt(body, "id"), request.user);
  if (refusal) return *refusal;
  const std::optional<bool> everyone = flagAt(body, "everyone");
  if (!everyone) return Reply::fail("everyone is needed", 400);
  ChatWorld& chats = chatsOf(world);
  if (!*everyone) {
    // Only the caller loses sight of the message; the stored message, its media and the pin stay
    // for the others.
    message->hiddenFor.insert(request.user);
    return Reply::ok();
  }
  if (message->senderId != request.user) return Reply::fail("Only the sender can delete this for everyone", 403);
  // A repeated delete succeeds and leaves media, pin and stamp as they are.
  if (message->type == "deleted") return Reply::ok();
  // The bytes go too, when they belong to this chat and this sender.
  const auto media = chats.media.find(textAt(body, "media_id"));
  // The media id comes from the request, so it is checked against the conversation and uploader
  // recorded with the bytes. An id that does not fit is passed over and the message is still
  // deleted.
  if (media != chats.media.end() && media->second.conversationId == message->conversationId &&
      media->second.uploaderId == request.user)
    chats.media.erase(media);
  Conversation& conversation = chats.conversations.at(message->conversationId);
  // A pin on the deleted message would point at nothing readable, so it is cleared first. Pins are
  // kept as text, hence the conversion of the id.
  if (conversation.pinnedMessage == std::to_string(message->id)) {
    conversation.pinnedMessage.clear();
    conversation.stamp = chats.tick();
  }
  chats.deleteMessage(*message);
  return Reply::ok();
}

Reply pinMessage(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  // Either member of a direct chat may pin; elsewhere the caller must be one who runs the chat.
  if (access.conversation->type != "direct" && !runsChat(*access.me))
    return Reply::fail("Only admins can pin messages", 403);
  const std::string id = idAt(body, "id");
  ChatWorld& chats = chatsOf(world);
  // An empty id skips these checks and clears the pin below.
  if (!id.empty()) {
    const StoredMessage* message = chats.message(numberOf(id));
    if (!message || message->conversationId != access.conversation->id || message->type == "deleted" ||
        !chats.visibleTo(*message, request.user))
      return Reply::fail("Message not found", 404);
  }
  access.conversation->pinnedMessage = id;
  access.conversation->stamp = chats.tick();
  return Reply::ok();
}

Reply messageInfo(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [message, refusal] = messageFor(world, idAt(body, "id"), request.user);
  if (refusal) return *refusal;
  ChatWorld& chats = chatsOf(world);
  Json read = Json::array(), delivered = Json::array(), pending = Json::array();
  const Conversation& conversation = chats.conversations.at(message->conversationId);
  // Where read marks do not pass, a member who read it counts as delivered only.
  const bool marks = readMarksPass(world, conversation);
  for (const ChatMember& member : conversation.members) {
    if (member.userId == message->senderId) continue;
    const User* user = world.userById(member.userId);
    const Json entry{{"id", member.userId}, {"name", user ? user->name : std::string()}};
    // For message 40 where marks pass, readUpTo 42 counts as read; readUpTo 38 with fetchedUpTo 40
    // counts as delivered; both at 39 leave the member pending. Where marks do not pass, the first
    // of these becomes delivered. Each member other than the sender lands in exactly one list.
    if (marks && member.readUpTo >= message->id)
      read.push_back(entry);
    else if (member.readUpTo >= message->id || chats.fetchedUpTo[member.userId] >= message->id)
      delivered.push_back(entry);
    else
      pending.push_back(entry);
  }
  return Reply::ok({{"sent_at", message->createdAt}, {"read", std::move(read)},
                    {"delivered", std::move(delivered)}, {"pending", std::move(pending)}});
}

Reply channelViews(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type != "channel") return Reply::fail("Only channels count views", 400);
  const auto ids = body.find("ids");
  if (ids == body.end() || !ids->is_array() || ids->size() > kViewIdsMax) return Reply::fail("ids are needed", 400);
  ChatWorld& chats = chatsOf(world);
  Json views = Json::object();
  for (const Json& given : *ids) {
    // Ids may come as texts or whole numbers. The reply is keyed by the text form, so 12 comes
    // back as "12".
    const std::string id = given.is_string() ? given.get<std::string>()
                           : given.is_number_integer() ? std::to_string(given.get<long long>())
                                                       : std::string();
    StoredMessage* message = chats.message(numberOf(id));
    // Ids that are unknown or belong to another conversation are left out of the reply without
    // failing the rest.
    if (!message || message->conversationId != access.conversation->id) continue;
    // Asking for the count is itself a view: the caller is added before the size is taken, so the
    // number includes them.
    message->viewers.insert(request.user);
    views[id] = message->viewers.size();
  }
  return Reply::ok({{"views", std::move(views)}});
}

// A team account marks a direct chat solved, or opens it again; the other member sees the mark too.
Reply teamSolved(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const User* caller = world.userById(request.user);
  // The mark depends on the caller's account, not on a role in the chat; an account without the
  // "official" flag is refused before the chat is looked up.
  if (!caller || caller->extra.value("official", false) != true)
    return Reply::fail("Only team accounts can mark chats as solved", 403);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type != "direct") return Reply::fail("Only direct chats can be marked", 400);
  const std::optional<bool> solved = flagAt(body, "solved");
  if (!solved) return Reply::fail("solved is needed", 400);
  // Opening the chat again sets "answered", whatever the state was before it was solved.
  access.conversation->teamState = *solved ? "solved" : "answered";
  access.conversation->stamp = chatsOf(world).tick();
  return Reply::ok();
}

Reply backupMessages(World& world, const Request& request) {
  MemberAccess access = memberAccess(world, queryValue(request, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  ChatWorld& chats = chatsOf(world);
  const long long after = numberOf(queryValue(request, "after"));
  Json page = Json::array();
  bool more = false;
  const std::vector<long long>& ids = chats.idsOf(access.conversation->id);
  // Paging starts strictly after the given id, which needs idsOf in ascending order. With ids 3,
  // 5, 8, 9, all visible, a page size of 2 and after 3, the page holds 5 and 8 and more is true;
  // the next request passes 8.
  for (auto id = std::upper_bound(ids.begin(), ids.end(), after); id != ids.end(); ++id) {
    const StoredMessage* message = chats.message(*id);
    // Messages the user may not see are skipped before the page size is tested, so they take no
    // room and more is set only when another visible message follows.
    if (!message || !chats.visibleTo(*message, request.user)) continue;
    if (page.size() == chats.backupPage) {
      more = true;
      break;
    }
    page.push_back(messageRecord(world, *message, request.user));
  }
  return Reply::ok({{"messages", std::move(page)}, {"more", more}});
}

}  // namespace

void installMessageOpsActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"delete_message", deleteMessage}, {"pin_message", pinMessage},           {"message_info", messageInfo},
      {"channel_views", channelViews},   {"backup_messages", backupMessages}, {"team_solved", teamSolved},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
