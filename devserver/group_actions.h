#pragma once
// Actions on whole conversations on the fake server. Per member: `read`, `member_settings`, `clear`,
// `delete_chat` (the chat leaves the user's list until a new message or `show_chat` brings it back).
// Per person: `contact_name`, `block`, `find_user`, `open_direct`. Groups: `create_group` (one per
// `client_ref`), `leave`, `conv_rename`, `group_role`, `group_invite`, `disappearing` (the settings are
// for owners and admins).
namespace zv::dev {

class DevServer;

void installGroupActions(DevServer& server);

}  // namespace zv::dev
