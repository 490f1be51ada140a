#pragma once
// A community's own page on the fake server: `jumuiya_home` as each member sees it; joining an attached
// group (`group_join`); new invite codes, attaching and detaching chats, leaving; creating, editing and
// deleting; the member list and the changes leaders make to it. Who may do what is checked here.
#include <string>

namespace zv::dev {

class DevServer;
struct World;

void installJumuiyaHomeActions(DevServer& server);

// For the demo: the owner's first community gets an event and a Michango.
void seedJumuiyaHomeDemo(World& world, const std::string& owner);

}  // namespace zv::dev
