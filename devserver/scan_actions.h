#pragma once
// Codes read by the app's scanner on the fake server: `link_approve` {t, approve} answers a computer's
// sign-in token once; `event_checkin` {id, ticket} lets each ticket of an event in once ("already" after)
// and answers the check record and the event's counts.
#include <string>

namespace zv::dev {

class DevServer;
struct World;

void installScanActions(DevServer& server);

// A computer waiting to sign in with this token (tests and the demo).
void addSignInToken(World& world, const std::string& token);

}  // namespace zv::dev
