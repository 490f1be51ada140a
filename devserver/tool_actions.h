#pragma once
// The chat tools on the fake server: `tool_boot` with each user's folders, broadcast lists, emergency
// contacts, police number and reminders, and the folder actions.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv::dev {

class DevServer;
struct World;

struct ToolFolder {
  long long id = 0;
  std::string name;
  std::vector<std::string> chats;  // conversation ids, in the order they were added
};

struct UserTools {
  std::vector<ToolFolder> folders;
  nlohmann::ordered_json lists = nlohmann::ordered_json::array();
  nlohmann::ordered_json sos = nlohmann::ordered_json::array();
  std::string police = "112";
  nlohmann::ordered_json reminders = nlohmann::ordered_json::array();
};

struct ToolWorld {
  bool ready = true;  // false: the tool tables are missing (tool_boot answers ready false)
  long long lastFolderId = 0;
  long long lastListId = 0;
  long long lastReminderId = 0;
  std::map<std::string, UserTools> users;  // by user id
};

ToolWorld& toolsOf(World& world);

// tool_boot, tool_folder_save {id, name}, tool_folder_delete {id}, tool_folder_chat {id, conv, in}.
// Folder ids are whole numbers, as the real server gives them; a chat goes into a folder only when the
// user is in it.
// Broadcast lists: tool_list_save {id, name, users}, tool_list_delete {id}, and tool_broadcast_start {id},
// which names the direct chats of the members who have written to the user and counts the rest skipped.
// Reminders: tool_remind_add {conv, message, at: seconds}, tool_remind_done {id}; tool_boot gives `at`
// as ISO-8601 text with an explicit offset.
void installToolActions(DevServer& server);

}  // namespace zv::dev
