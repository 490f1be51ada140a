#pragma once
// Actions on single messages on the fake server: `delete_message` (for me, or for everyone by the
// sender), `pin_message`, `message_info` (read, delivered and pending members), `channel_views` and
// the paged history `backup_messages`. Reactions, votes, acknowledgements and game moves need no action
// of their own: they are `send` with type "vote", delivered to the members like any message.
namespace zv::dev {

class DevServer;

void installMessageOpsActions(DevServer& server);

}  // namespace zv::dev
