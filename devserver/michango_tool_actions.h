#pragma once
// The organiser's tools and the Mchezo rounds on the fake server:
// - `michango_upatu_autopay`: a member of a Mchezo turns paying their share from the wallet on or off.
// - `michango_add`: the organiser records a payment received outside the app, by a member or by the name
//   of someone not on the app; it counts (confirmed) at once.
// - `michango_remind`: a reminder into the chat, with SMS to those owing when asked (`sms_sent`); a
//   second one within six hours is refused.
// - `michango_auto_remind`: reminders every day or week at 9:00 East Africa time (`next`).
// - `michango_payout`: from 1,000 available, a payout request of all of it (answered as `payout`, with
//   the record), which staff mark paid or rejected on their payout pages.
#include <string>

#include <nlohmann/json.hpp>

namespace zv::dev {

class DevServer;
struct World;
struct Michango;

void installMichangoToolActions(DevServer& server);

// The record's Mchezo, automatic reminders and payouts as one viewer sees them.
void addToolFields(World& world, const Michango& michango, const std::string& viewerId,
                   nlohmann::ordered_json& record);

// The next 9:00 East Africa time (UTC+3) after the clock value (microseconds since 1970), as ISO-8601 UTC.
std::string nextNineOClock(long long clock);

}  // namespace zv::dev
