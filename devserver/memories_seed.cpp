#include "memories_seed.h"

#include <chrono>

namespace zv::dev {

namespace {

// Micros of this day `monthsBack` months back at the hour and minute in East Africa Time; 0 when that
// day does not exist (the 31st of a shorter month).
long long memorySeedTime(int monthsBack, int hour, int minute) {
  using namespace std::chrono;
  const auto eat = hours{3};
  const year_month_day today{floor<days>(system_clock::now() + eat)};
  const year_month_day then = today - months{monthsBack};
  if (!then.ok()) return 0;
  const auto at = sys_days{then} + hours{hour} + minutes{minute} - eat;
  return duration_cast<microseconds>(at.time_since_epoch()).count();
}

void backdateLast(World& world, long long micros) {
  ChatWorld& chats = chatsOf(world);
  if (micros > 0 && !chats.messages.empty()) chats.messages.back().createdAt = isoOf(micros);
}

}  // namespace

void seedDemoMemories(World& world, const std::vector<SeedPerson>& members) {
  const SealedChat chat = seedSealedChat(world, "group", "Ukoo wa Bibi", members);
  // In the order they were written: the chat lists its messages in the order they were stored.
  struct Dated {
    int monthsBack, hour, minute;
    std::size_t from;
    const char* text;  // none: a photo of last year's meeting
  };
  const Dated lines[] = {
      {36, 18, 5, 1, "Heri ya mwaka mpya kwa familia nzima!"},
      {12, 9, 30, 0, "Habari za asubuhi familia! Leo tunakutana kwa bibi saa nane mchana."},
      {12, 9, 42, 2, "Asante Neema, nitaleta chapati na chai."},
      {12, 10, 3, 2, nullptr},
      {1, 20, 15, 1, "Mchango wa harusi ya Juma umefika TSh 450,000. Asanteni sana!"},
  };
  for (const Dated& line : lines) {
    if (line.text)
      addSealedLines(world, chat, members, {{line.from, line.text}});
    else
      addSealedMedia(world, chat, members[line.from], "image", demoPhoto(720, 480), "image/png");
    backdateLast(world, memorySeedTime(line.monthsBack, line.hour, line.minute));
  }
}

}  // namespace zv::dev
