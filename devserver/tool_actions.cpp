#include "tool_actions.h"

#include <algorithm>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr std::size_t kFolderNameMax = 24;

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

std::optional<Reply> notReady(World& world) {
  if (toolsOf(world).ready) return std::nullopt;
  return Reply::fail("This is not ready yet. Try again later.", 503);
}

Reply saveFolder(World& world, const Request& request) {
  if (auto refusal = notReady(world)) return *refusal;
  const Json body = bodyOf(request);
  const std::string name = trimmed(textAt(body, "name"));
  if (name.empty()) return Reply::fail("Give your folder a name.");
  if (name.size() > kFolderNameMax * 4) return Reply::fail("The name is too long.");
  UserTools& mine = toolsOf(world).users[request.user];
  const std::string id = idAt(body, "id");
  // A known id renames; no id, or one that is gone (deleted on another device), makes a new folder.
  if (ToolFolder* folder = id.empty() ? nullptr : folderOf(mine, id)) {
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
  std::erase(folder->chats, conv);
  if (*in) {
    const MemberAccess access = memberAccess(world, conv, request.user);
    if (access.refusal) return *access.refusal;
    folder->chats.push_back(conv);
  }
  return Reply::ok();
}

}  // namespace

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
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
