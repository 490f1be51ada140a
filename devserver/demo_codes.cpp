#include "demo_codes.h"

#include "codes_world.h"
#include "scan_actions.h"

namespace zv::dev {

void seedDemoCodes(World& world, const std::vector<SeedPerson>& people, const std::string& base) {
  if (people.size() < 3) return;
  const SeedPerson& neema = people[0];
  const long long wallets[] = {50000, 20000, 5000};
  ChatWorld& chats = chatsOf(world);
  for (std::size_t i = 0; i < 3; ++i) {
    world.userById(people[i].userId)->extra["wallet"] = wallets[i];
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
  shopUser.extra["wallet"] = 0;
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
