#pragma once
// Events of group chats on the fake server: `event` (one record as the asking user sees it), `event_rsvp`
// (one answer per user with its party size; a ticket on "yes", taken back on "no"; none after a
// cancel), `event_cover` (the cover picture's bytes), `event_cancel` (the organiser only), `events`
// (the user's events), `event_create` (in one of the user's end-to-end groups, with a Michango when
// asked), `event_link` (the organiser's invite code: a new one on "make", none after "off") and
// `event_guests` (who answered; the organiser and the group's admins only).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dev_server.h"
#include "side_world.h"

namespace zv::dev {

class DevServer;

void installEventActions(DevServer& server);

// Keeps a new event of a group (its id is given here) and posts its card into the group as the
// organiser; gives the kept event.
GroupEvent& addEvent(World& world, GroupEvent event);
// The organiser and the group's owner and admins: they see the guests and check tickets at the door.
bool eventScanner(World& world, const GroupEvent& event, const std::string& userId);
// `event_checkin` for a group event's tickets; none when the id is not a group event.
std::optional<Reply> groupEventCheckin(World& world, const Request& request, const std::string& eventId,
                                       const std::string& ticket);
// The record as one user sees it.
nlohmann::ordered_json eventRecord(World& world, const GroupEvent& event, const std::string& viewerId);

}  // namespace zv::dev
