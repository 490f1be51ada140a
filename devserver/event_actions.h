#pragma once
// Events of group chats on the fake server: `event` (one record as the asking user sees it), `event_rsvp`
// (one answer per user with its party size; a ticket on "yes", taken back on "no"; none after a
// cancel), `event_cover` (the cover picture's bytes) and `event_cancel` (the organiser only).
#include <string>

#include <nlohmann/json.hpp>

#include "side_world.h"

namespace zv::dev {

class DevServer;

void installEventActions(DevServer& server);

// Keeps a new event of a group (its id is given here) and posts its card into the group as the
// organiser; gives the kept event.
GroupEvent& addEvent(World& world, GroupEvent event);
// The record as one user sees it.
nlohmann::ordered_json eventRecord(World& world, const GroupEvent& event, const std::string& viewerId);

}  // namespace zv::dev
