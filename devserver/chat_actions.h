#pragma once
// The chat actions of the fake server, over the conversations of chat_world.h:
// `bootstrap` and `sync` (cursors `after`, `since`; stamps `cs`, and `ss`/`ks` on a full check),
// `show_chat`, `send`, `edit_message`, `share_key`, `group_rekey`, `group_add` and `group_remove`.
#include <string>

#include <nlohmann/json.hpp>

namespace zv::dev {

class DevServer;
struct World;
struct Conversation;
struct ChatMember;
struct StoredMessage;

void installChatActions(DevServer& server);

// Whether read marks pass in the conversation: only while every member shows them. A member who turned
// read receipts off is never shown to the others as having read, and sees no one's marks either.
bool readMarksPass(const World& world, const Conversation& conversation);
// The conversation record as the viewer sees it (`others_read` only where read marks pass).
nlohmann::ordered_json conversationRecord(World& world, Conversation& conversation, const ChatMember& viewer);
// The message record that bootstrap, sync and backup pages carry, as the viewer sees it: a view-once
// message reads `opened` for the sender once anyone opened it, for the others once they did.
nlohmann::ordered_json messageRecord(World& world, const StoredMessage& message, const std::string& viewer = {});

}  // namespace zv::dev
