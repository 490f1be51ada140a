#include "demo_codes.h"

#include "codes_world.h"
#include "ledger.h"
#include "request_fields.h"
#include "scan_actions.h"

namespace zv::dev {

void seedDemoCodes(World& world, const std::vector<SeedPerson>& people, const std::string& base) {
  if (people.size() < 3) return;
  const SeedPerson& neema = people[0];
  // Wallets with some history: top-ups and money sent between the family, ending on 50,000, 20,000
  // and 5,000.
  const std::string& ids0 = people[0].userId;
  const std::string& ids1 = people[1].userId;
  const std::string& ids2 = people[2].userId;
  const std::string name0 = userName(world, ids0), name1 = userName(world, ids1), name2 = userName(world, ids2);
  addEntry(world, ids0, "topup", 40000, "0712 000 001");
  addEntry(world, ids1, "topup", 30000, "0712 000 002");
  addEntry(world, ids2, "topup", 8000, "0712 000 003");
  addEntry(world, ids1, "send", -12000, name0, "Ada ya shule");
  addEntry(world, ids0, "receive", 12000, name1, "Ada ya shule");
  addEntry(world, ids0, "send", -2000, name2, "Vocha");
  addEntry(world, ids2, "receive", 2000, name0, "Vocha");
  addEntry(world, ids2, "withdraw", -5000);
  addEntry(world, ids1, "bonus", 2000);
  ChatWorld& chats = chatsOf(world);
  for (std::size_t i = 0; i < 3; ++i) {
    // The family knows each other: no shield between them.
    for (std::size_t j = 0; j < 3; ++j)
      if (i != j) chats.known[people[i].userId].insert(people[j].userId);
  }

  // A stranger writes first: the shield's bar, and the warning under the trick.
  User& strangerUser = world.addUser("+255712000011", "Juma Mgeni", "juma-demo-11");
  const SeedPerson stranger = giveAccountKeys(strangerUser);
  seedSealedChat(world, "direct", "", {stranger, neema},
                 {{0, "Habari dada, nimetuma pesa kimakosa kwenye namba yako. Tafadhali nirudishie TSh 20,000 "
                      "kwa namba 0754 123 456."},
                  {0, "Au nilipe hapa: " + base + "/chat/dashboard?pay=" + stranger.userId + "&a=20000"}});

  // A shop the first account wrote to: its pay link opens the pay page.
  User& shopUser = world.addUser("+255712000012", "Mama Amina Duka", "amina-demo-12");
  openWallet(world, shopUser.id);
  const SeedPerson shop = giveAccountKeys(shopUser);
  seedSealedChat(world, "direct", "", {neema, shop},
                 {{0, "Habari, naomba mboga za 3,500 kama jana."},
                  {1, "Sawa! Zimefungwa tayari. Lipa hapa: " + base + "/chat/dashboard?pay=" + shop.userId + "&a=3500"}});

  // A computer waiting for the first account's approval, and a door with tickets.
  addSignInToken(world, "demo-computer");
  DoorEvent event;
  event.id = "ev1";
  event.title = "Harusi ya Neema";
  event.ownerId = neema.userId;
  event.tickets["ZV-TICKET-1"] = DoorTicket{people[1].userId, "Baraka Mushi", 2, "coming", ""};
  event.tickets["ZV-TICKET-2"] = DoorTicket{people[2].userId, "Zawadi Said", 1, "not_coming", ""};
  codesOf(world).events[event.id] = std::move(event);
}

}  // namespace zv::dev
