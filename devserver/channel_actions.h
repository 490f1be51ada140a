#pragma once
// Channels on the fake server: `discover` lists the channels the user does not follow yet (private
// ones are not listed), `follow` joins one, `channel_followers` lists the followers with their roles
// for the channel's owner and admins. `create_channel` makes a public or private channel, one per
// `client_ref` (only public ones are discovered), `contacts_check` tells which typed numbers belong to
// accounts.
namespace zv::dev {

class DevServer;

void installChannelActions(DevServer& server);

}  // namespace zv::dev
