#pragma once
// The chat actions of the fake server, over the conversations of chat_world.h:
// `bootstrap` and `sync` (cursors `after`, `since`; stamps `cs`, and `ss`/`ks` on a full check),
// `show_chat`, `send`, `edit_message`, `share_key`, `group_rekey`, `group_add` and `group_remove`.
namespace zv::dev {

class DevServer;

void installChatActions(DevServer& server);

}  // namespace zv::dev
