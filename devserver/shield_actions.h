#pragma once
// The scam shield on the fake server: `shield_known` {user_id} (the user knows that person: their direct
// chat's record says `known` from then on) and `report` {target_type, target_id, reason, details}, kept in
// CodesWorld::reports for the staff tools.
namespace zv::dev {

class DevServer;

void installShieldActions(DevServer& server);

}  // namespace zv::dev
