#pragma once
// The fake server's settings and staff actions: the test alert, the two privacy choices, and for staff
// (profile `role` "admin") the waiting counts, the problem reports and the Michango payouts.
#include <string>

#include "world.h"

namespace zv::dev {

class DevServer;

void installStaffActions(DevServer& server);

// Makes the user staff.
void makeStaff(World& world, const std::string& userId);
// Adds a payout request of an organiser for the Michango titled `title` (of id `michangoId`, when it is
// a record of the world); gives its id.
long long addPayout(World& world, const std::string& organiserId, const std::string& title, long long amount,
                    const std::string& to, const std::string& accountName, const std::string& michangoId = {});
// The demo's staff work: reports from the given users, payout requests in every state, the gateway.
void seedStaffDemo(World& world, const std::string& staffId, const std::string& firstUserId,
                   const std::string& secondUserId);

}  // namespace zv::dev
