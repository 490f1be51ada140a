/*
 * Keeps each user's chat folders, broadcast lists and reminders in ToolWorld, and answers the
 * requests that read or change them. toolsOf creates that state on first use, boot sends the
 * requesting user's whole record, and the other handlers work on one part of it. While `ready` is
 * false, boot says so in a normal reply and the others stop with the 503 from notReady. Folders
 * are structs turned into JSON by folderJson, whereas lists and reminders are stored as the JSON
 * that boot sends. Folders, lists and reminders each have their own id counter.
 */
#include "tool_actions.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr std::size_t kFolderNameMax = 24;

// The pointer leads into tools.folders and holds only until that container changes. An id whose
// number is zero or less matches no folder.
ToolFolder* folderOf(UserTools& tools, const std::string& id) {
  const long long wanted = numberOf(id);
  const auto found = std::find_if(tools.folders.begin(), tools.folders.end(),
                                  [&](const ToolFolder& folder) { return wanted > 0 && folder.id == wanted; });
  return found == tools.folders.end() ? nullptr : &*found;
}

Json folderJson(const ToolFolder& folder) {
  Json chats = Json::array();
  for (const std::string& chat : folder.chats) {
    // Chat ids go out as numbers where they are numbers, like the real server's rows.
    const long long number = numberOf(chat);
    // The number has to turn back into the same text, so no id is altered on the way out: "42"
    // goes out as 42, but "007" stays text because 7 prints as "7".
    if (number > 0 && std::to_string(number) == chat)
      chats.push_back(number);
    else
      chats.push_back(chat);
  }
  return Json{{"id", folder.id}, {"name", folder.name}, {"chats", std::move(chats)}};
}

Reply boot(World& world, const Request& request) {
  ToolWorld& tools = toolsOf(world);
  if (!tools.ready) return Reply::ok({{"ready", false}});
  // operator[] gives a first-time user an empty record, so the reply has the same keys for
  // everyone.
  UserTools& mine = tools.users[request.user];
  Json folders = Json::array();
  for (const ToolFolder& folder : mine.folders) folders.push_back(folderJson(folder));
  return Reply::ok({{"ready", true},
                    {"folders", std::move(folders)},
                    {"lists", mine.lists},
                    {"sos", mine.sos},
                    {"police", mine.police},
                    {"reminders", mine.reminders}});
}

// Gives nullopt when the tools can be used. The handlers that change or use stored tools call it
// before anything else.
std::optional<Reply> notReady(World& world) {
  if (toolsOf(world).ready) return std::nullopt;
  return Reply::fail("This is not ready yet. Try again later.", 503);
}

Reply saveFolder(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  const Json body = bodyOf(request);
  const std::string name = trimmed(textAt(body, "name"));
  if (name.empty()) return Reply::fail("Give your folder a name.");
  // size() counts bytes and a UTF-8 character takes at most four, so 24 * 4 = 96 bytes lets a name
  // of 24 characters in any script through.
  if (name.size() > kFolderNameMax * 4) return Reply::fail("The name is too long.");
  UserTools& mine = toolsOf(world).users[request.user];
  const std::string id = idAt(body, "id");
  // A known id renames; no id, or one that is gone (deleted on another device), makes a new folder.
  if (ToolFolder* folder = id.empty() ? nullptr : folderOf(mine, id)) {
    // Only the name changes here; the folder keeps its chats and its id.
    folder->name = name;
    return Reply::ok({{"id", folder->id}});
  }
  ToolFolder folder;
  folder.id = ++toolsOf(world).lastFolderId;
  folder.name = name;
  mine.folders.push_back(folder);
  return Reply::ok({{"id", folder.id}});
}

Reply deleteFolder(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  UserTools& mine = toolsOf(world).users[request.user];
  const std::string id = idAt(bodyOf(request), "id");
  ToolFolder* folder = folderOf(mine, id);
  if (!folder) return Reply::fail("Folder not found", 404);
  // The id is copied first because `folder` points into the list that erase_if shifts, so reading
  // through it during the removal could give another folder's id.
  const long long gone = folder->id;
  std::erase_if(mine.folders, [&](const ToolFolder& f) { return f.id == gone; });
  return Reply::ok();
}

Reply folderChat(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  const Json body = bodyOf(request);
  UserTools& mine = toolsOf(world).users[request.user];
  ToolFolder* folder = folderOf(mine, idAt(body, "id"));
  if (!folder) return Reply::fail("Folder not found", 404);
  const std::string conv = idAt(body, "conv");
  const std::optional<bool> in = flagAt(body, "in");
  if (conv.empty() || !in) return Reply::fail("conv and in are needed");
  // Taken out in both cases: adding a chat that is already there moves it to the end instead of
  // listing it twice. Removal needs no access check, so a chat the user has left can still be
  // taken out.
  std::erase(folder->chats, conv);
  if (*in) {
    const MemberAccess access = memberAccess(world, conv, request.user);
    if (access.refusal) return *access.refusal;
    folder->chats.push_back(conv);
  }
  return Reply::ok();
}

constexpr std::size_t kListNameMax = 40;
constexpr std::size_t kListPeopleMax = 100;
// 366 days is 31,622,400 seconds. The LL keeps the multiplication in a type at least 64 bits wide.
constexpr long long kReminderFurthest = 366LL * 24 * 3600;

// Lists are plain JSON, so each one is checked to be an object before its id is read. The empty id
// is turned away first, so a request without an id cannot match a list. The pointer leads into
// tools.lists.
Json* listOf(UserTools& tools, const std::string& id) {
  if (id.empty()) return nullptr;
  for (Json& list : tools.lists)
    if (list.is_object() && idAt(list, "id") == id) return &list;
  return nullptr;
}

// Creates a list, or replaces the name and all the people of an existing one; the people sent are
// not merged with the old ones. The stored list is touched only after the whole request has been
// checked.
Reply saveList(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  const Json body = bodyOf(request);
  const std::string name = trimmed(textAt(body, "name"));
  if (name.empty()) return Reply::fail("Give your list a name.");
  if (name.size() > kListNameMax * 4) return Reply::fail("The name is too long.");
  const auto users = body.find("users");
  if (users == body.end() || !users->is_array()) return Reply::fail("users must be a list");
  Json people = Json::array();
  std::set<std::string> seen;
  for (const Json& user : *users) {
    // Ids may come as strings or whole numbers and are kept as strings, the only form
    // startBroadcast reads. Anything else becomes empty and refuses the whole request.
    std::string id = user.is_string() ? user.get<std::string>()
                     : user.is_number_integer() ? std::to_string(user.get<long long>()) : std::string();
    if (id.empty() || !world.userById(id)) return Reply::fail("Unknown person on the list");
    if (id == request.user) return Reply::fail("You cannot put yourself on a list");
    // Repeated people are dropped while the order of first mention is kept, so the limit of 100
    // below counts distinct people.
    if (seen.insert(id).second) people.push_back(id);
  }
  if (people.empty()) return Reply::fail("Choose at least one person.");
  if (people.size() > kListPeopleMax) return Reply::fail("A list holds at most 100 people.");
  UserTools& mine = toolsOf(world).users[request.user];
  // An id that matches none of the user's lists is treated like a missing one, and a new list is
  // made.
  if (Json* list = listOf(mine, idAt(body, "id"))) {
    (*list)["name"] = name;
    (*list)["users"] = std::move(people);
    return Reply::ok({{"id", (*list)["id"]}});
  }
  const long long id = ++toolsOf(world).lastListId;
  mine.lists.push_back(Json{{"id", id}, {"name", name}, {"users", std::move(people)}});
  return Reply::ok({{"id", id}});
}

Reply deleteList(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  UserTools& mine = toolsOf(world).users[request.user];
  const std::string id = idAt(bodyOf(request), "id");
  // Checked before the loop, which moves the entries out of mine.lists and so must go on to the
  // assignment that puts the kept ones back.
  if (!listOf(mine, id)) return Reply::fail("List not found", 404);
  Json kept = Json::array();
  for (Json& list : mine.lists)
    if (!(list.is_object() && idAt(list, "id") == id)) kept.push_back(std::move(list));
  mine.lists = std::move(kept);
  return Reply::ok();
}

// Whether the person has written in the chat: only they can be reached by a broadcast.
bool hasWritten(ChatWorld& chats, const Conversation& direct, const std::string& personId) {
  // Stops at the first message by that person. Ids that lead to no stored message are passed over.
  for (const long long id : chats.idsOf(direct.id)) {
    const StoredMessage* message = chats.message(id);
    if (message && message->senderId == personId) return true;
  }
  return false;
}

// Sends nothing itself: it replies with the direct chats the broadcast may go to and the number of
// people left out. With three people, of whom one has written, one has only received and one has
// no chat, `convs` holds one id and `skipped` is 2.
Reply startBroadcast(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  UserTools& mine = toolsOf(world).users[request.user];
  const Json* list = listOf(mine, idAt(bodyOf(request), "id"));
  if (!list) return Reply::fail("List not found", 404);
  ChatWorld& chats = chatsOf(world);
  Json convs = Json::array();
  long long skipped = 0;
  const auto users = list->find("users");
  if (users != list->end() && users->is_array()) {
    for (const Json& user : *users) {
      const std::string person = user.is_string() ? user.get<std::string>() : std::string();
      const Conversation* direct = person.empty() ? nullptr : chats.directOf(request.user, person);
      if (direct && hasWritten(chats, *direct, person))
        convs.push_back(direct->id);
      else
        ++skipped;
    }
  }
  return Reply::ok({{"convs", std::move(convs)}, {"skipped", skipped}});
}

// ISO-8601 with an explicit offset (UTC here), to the second.
std::string remindIso(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fills the caller's own struct, where gmtime would use a shared one. It gives UTC,
  // which is what makes the fixed "+00:00" true: 0 becomes "1970-01-01T00:00:00+00:00".
  gmtime_r(&t, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return text;
}

Reply addReminder(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  const Json body = bodyOf(request);
  const std::string conv = idAt(body, "conv");
  const std::string messageId = idAt(body, "message");
  const std::optional<long long> at = wholeAt(body, "at");
  if (conv.empty() || messageId.empty() || !at) return Reply::fail("conv, message and at are needed");
  const MemberAccess access = memberAccess(world, conv, request.user);
  if (access.refusal) return *access.refusal;
  ChatWorld& chats = chatsOf(world);
  const StoredMessage* message = chats.message(numberOf(messageId));
  // The message must belong to the chat named in the request and be visible to this user. All
  // three failures get the same 404.
  if (!message || message->conversationId != conv || !chats.visibleTo(*message, request.user))
    return Reply::fail("Message not found", 404);
  // Read from the system clock in Unix seconds, the unit `at` is compared in, and not from the
  // chat world's tick().
  const long long now = static_cast<long long>(std::time(nullptr));
  // The present second is already too late, while exactly 366 days ahead is still accepted.
  if (*at <= now || *at > now + kReminderFurthest)
    return Reply::fail("Choose a time in the future, within a year.");
  const long long id = ++toolsOf(world).lastReminderId;
  toolsOf(world).users[request.user].reminders.push_back(
      Json{{"id", id}, {"conv", conv}, {"message", messageId}, {"at", remindIso(*at)}});
  return Reply::ok({{"id", id}});
}

Reply doneReminder(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  UserTools& mine = toolsOf(world).users[request.user];
  const std::string id = idAt(bodyOf(request), "id");
  Json kept = Json::array();
  bool found = false;
  for (Json& reminder : mine.reminders) {
    if (!id.empty() && reminder.is_object() && idAt(reminder, "id") == id)
      found = true;
    else
      kept.push_back(std::move(reminder));
  }
  if (!found) return Reply::fail("Reminder not found", 404);
  mine.reminders = std::move(kept);
  return Reply::ok();
}

}  // namespace

// Creates the state on the first call, so callers need no null check. Later calls give the same
// object for as long as world.tools is not replaced.
ToolWorld& toolsOf(World& world) {
  if (!world.tools) world.tools = std::make_shared<ToolWorld>();
  return *world.tools;
}

void installToolActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"tool_boot", boot},
      {"tool_folder_save", saveFolder},
      {"tool_folder_delete", deleteFolder},
      {"tool_folder_chat", folderChat},
      {"tool_list_save", saveList},
      {"tool_list_delete", deleteList},
      {"tool_broadcast_start", startBroadcast},
      {"tool_remind_add", addReminder},
      {"tool_remind_done", doneReminder},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
