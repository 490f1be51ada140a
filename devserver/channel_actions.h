#pragma once
// Channels on the fake server: `discover` lists the channels the user does not follow yet (every
// channel is public here), `follow` joins one, `channel_followers` lists the followers with their roles
// for the channel's owner and admins.
namespace zv::dev {

class DevServer;

void installChannelActions(DevServer& server);

}  // namespace zv::dev
