#include "channel_actions.h"

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

Reply discover(World& world, const Request& request) {
  Json channels = Json::array();
  for (auto& [id, conversation] : chatsOf(world).conversations) {
    if (conversation.type != "channel" || conversation.member(request.user)) continue;
    Json entry{{"id", id}, {"title", conversation.title}, {"followers", conversation.members.size()}};
    if (!conversation.description.empty()) entry["description"] = conversation.description;
    channels.push_back(std::move(entry));
  }
  return Reply::ok({{"channels", std::move(channels)}});
}

Reply follow(World& world, const Request& request) {
  const std::string id = textAt(bodyOf(request), "conv");
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.conversations.find(id);
  if (it == chats.conversations.end() || it->second.type != "channel") return Reply::fail("Channel not found", 404);
  Conversation& channel = it->second;
  if (!channel.member(request.user)) chats.addMember(channel, request.user);
  channel.stamp = chats.tick();
  chats.touchList(request.user);
  return Reply::ok({{"conversation_id", channel.id}});
}

Reply channelFollowers(World& world, const Request& request) {
  MemberAccess access = memberAccess(world, textAt(bodyOf(request), "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type != "channel") return Reply::fail("Not a channel", 400);
  if (!runsChat(*access.me)) return Reply::fail("Only admins can do this", 403);
  Json followers = Json::array();
  for (const ChatMember& member : access.conversation->members) {
    Json entry{{"id", member.userId}, {"name", userName(world, member.userId)}, {"role", member.role}};
    if (const User* user = world.userById(member.userId); user && user->extra.contains("avatar_url"))
      entry["avatar_url"] = user->extra["avatar_url"];
    followers.push_back(std::move(entry));
  }
  return Reply::ok({{"followers", std::move(followers)}});
}

}  // namespace

void installChannelActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"discover", discover}, {"follow", follow}, {"channel_followers", channelFollowers}};
  handleAll(server, actions);
}

}  // namespace zv::dev
