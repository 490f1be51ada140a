/*
 * Keeps a user's short list of emergency contacts and answers an alert with how many of them it
 * counts as reached. The list is saved as text ids in the user's tools record, which the alert
 * reads back. Both actions refuse with 503 until the tools are ready.
 */
#include "sos_actions.h"

#include <algorithm>

#include "dev_server.h"
#include "request_fields.h"
#include "tool_actions.h"

namespace zv::dev {

namespace {

// The refusal text in sosContacts names this number too, so change them together.
constexpr std::size_t kSosContactsMax = 3;

// Anything but text or a whole number gives "", which sosContacts refuses and sosAlert skips.
std::string sosIdText(const Json& item) {
  if (item.is_string()) return item.get<std::string>();
  if (item.is_number_integer()) return std::to_string(item.get<long long>());
  return {};
}

Reply sosContacts(World& world, const Request& request) {
  ToolWorld& tools = toolsOf(world);
  if (!tools.ready) return Reply::fail("This is not ready yet. Try again later.", 503);
  const Json body = bodyOf(request);
  const auto users = body.find("users");
  if (users == body.end() || !users->is_array()) return Reply::fail("users is needed");
  // Collected apart from the saved list, so one bad entry leaves the earlier choice as it was. An
  // empty array passes and clears it.
  Json chosen = Json::array();
  for (const Json& item : *users) {
    const std::string id = sosIdText(item);
    if (id.empty() || !world.userById(id)) return Reply::fail("Unknown user");
    if (id == request.user) return Reply::fail("You cannot choose yourself");
    // Repeats are dropped before the limit is checked: 7, "7", 8 and 9 count as three people.
    if (std::find(chosen.begin(), chosen.end(), Json(id)) == chosen.end()) chosen.push_back(id);
  }
  if (chosen.size() > kSosContactsMax) return Reply::fail("Choose up to 3 people.");
  UserTools& mine = tools.users[request.user];
  mine.sos = chosen;
  return Reply::ok({{"sos", mine.sos}});
}

// Whether the contact has written to the user in their direct chat.
bool sosHasWritten(World& world, const std::string& user, const std::string& contact) {
  ChatWorld& chats = chatsOf(world);
  Conversation* direct = chats.directOf(user, contact);
  if (!direct) return false;
  for (const long long id : chats.idsOf(direct->id)) {
    const StoredMessage* message = chats.message(id);
    // A deleted message does not count as having written.
    if (message && message->senderId == contact && message->type != "deleted") return true;
  }
  return false;
}

Reply sosAlert(World& world, const Request& request) {
  ToolWorld& tools = toolsOf(world);
  if (!tools.ready) return Reply::fail("This is not ready yet. Try again later.", 503);
  const UserTools& mine = tools.users[request.user];
  long long people = 0, rang = 0;
  for (const Json& item : mine.sos) {
    const std::string id = sosIdText(item);
    if (id.empty()) continue;
    ++people;
    if (sosHasWritten(world, request.user, id)) ++rang;
  }
  // Only contacts who have written to the user count as reached: with three chosen and two who
  // wrote, people is 3 and both rang and sms are 2.
  return Reply::ok({{"rang", rang}, {"people", people}, {"sms", rang}});
}

}  // namespace

void installSosActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"tool_sos_contacts", sosContacts},
      {"tool_sos_alert", sosAlert},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
