#include "run_demo.h"

#include "account_actions.h"
#include "debt_actions.h"
#include "demo_codes.h"
#include "dev_server.h"
#include "football_actions.h"
#include "home_actions.h"
#include "jumuiya_actions.h"
#include "jumuiya_home_actions.h"
#include "live_seed.h"
#include "michango_pay_seed.h"
#include "michango_tools_seed.h"
#include "staff_actions.h"
#include "statement_actions.h"

namespace zv::dev {

std::vector<SeedPerson> seedRunDemo(DevServer& server, World& world, const std::string& origin) {
  const auto people = seedDemoWorld(world);  // keys, end-to-end chats, groups (one with games) and a channel
  // Neema and Baraka's own chat, where a birthday greeting can be scheduled, and the emergency alert
  // Baraka sent there last night, long over.
  const SealedChat friends =
      seedSealedChat(world, "direct", "", {people[0], people[1]}, {{1, "Kesho ni siku yangu ya kuzaliwa!"}});
  seedDemoLiveShare(world, friends, people[1], -6.7735, 39.2695, -600, "Mwenge", "sos");
  // The first account: two more signed-in devices and a saved call tune.
  seedAccountDemo(server, world, people[0].userId);
  // Wallets, a stranger for the scam shield, a shop's pay link, a computer to approve, door tickets.
  seedDemoCodes(world, people, origin);
  // Two earlier months of wallet history, for the monthly statement.
  seedStatementDemo(world, {people[0].userId, people[1].userId, people[2].userId});
  // A monthly Michango and the wedding's in the family group, and Zawadi's money request to Neema.
  seedMichangoPayDemo(world, people);
  // Neema's Mchezo in the family group: rounds, auto-pay, organiser tools and money ready to pay out.
  seedMichangoToolsDemo(world, people);
  // Debts the greengrocer wrote for the first two accounts, in their chats.
  seedDemoDebts(world, {people[0].userId, people[1].userId, people[2].userId});
  // Staff: problem reports and Michango payouts waiting on the Admin pages.
  seedStaffDemo(world, people[4].userId, people[0].userId, people[1].userId);
  // Call history, status items, an announcement and the team account's ready-made replies.
  seedHomeDemo(world, {people[0].userId, people[1].userId, people[2].userId}, people[3].userId);
  // Neema's street community (Zawadi leads with her) and Mtaa posts around the demo position.
  seedJumuiyaDemo(world, {people[0].userId, people[1].userId, people[2].userId});
  // Its event and Michango, and a group of Neema's to attach to it.
  seedJumuiyaHomeDemo(world, people[0].userId);
  seedSealedChat(world, "group", "Ulinzi Shirikishi", {people[0], people[2]}, {{0, "Zamu za ulinzi wiki hii zimepangwa."}});
  // Football: a live match, matches to predict and last week's results with Baraka's friends' points.
  seedFootballDemo(world, origin, {people[1].userId, people[0].userId, people[2].userId});
  return people;
}

}  // namespace zv::dev
