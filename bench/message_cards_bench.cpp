// The message cards' hot paths: redrawing a poll that 10,000 people voted on, and filtering the share-
// contact window over 5,000 direct chats as the user types.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/thread/cards/contact_card.h"
#include "ui/thread/cards/poll_card.h"

namespace {

using zv::Json;

void PollRedrawOf10000Voters(benchmark::State& state) {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "u-me", QByteArray());
  core->_chats(Json::array({Json{{"id", "c1"}, {"type", "group"}, {"title", "Kura"}, {"e2e", false}}}));
  const zv::ThreadPtr thread = core->thread("c1");
  zv::ChatMessage poll;
  poll.id = "p1";
  poll.kind = "poll";
  poll.data = Json{{"q", "Tukutane wapi?"}, {"m", true}, {"o", Json::array()}};
  for (int i = 0; i < 10; ++i) poll.data["o"].push_back("Chaguo " + std::to_string(i + 1));
  // Each voter holds two choices: voter 3 gets options 3 and 1 (21 % 10). Voters whose number ends
  // in 0 or 5 get the same option twice, as 35 % 10 is 5 again.
  for (int voter = 0; voter < 10000; ++voter)
    thread->votes["p1"].insert(QStringLiteral("u%1").arg(voter), std::vector<int>{voter % 10, (voter * 7) % 10});
  zv::PollCard card(core, thread, poll, false);
  // The height follows from the width, so the card is sized before the canvas takes its size.
  card.resize(280, card.heightForWidth(280));
  QImage canvas(card.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&canvas);
    card.render(&painter);
  }
}
BENCHMARK(PollRedrawOf10000Voters)->Unit(benchmark::kMillisecond);

void ContactWindowFilterOf5000Chats(benchmark::State& state) {
  std::vector<zv::ContactEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    zv::ContactEntry entry;
    entry.name = entry.label = QStringLiteral("Mtu wa %1 Mwanza").arg(i);
    entry.phone = QStringLiteral("0712 %1 %2").arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i % 1000, 3, 10, QLatin1Char('0'));
    // Lower case without spaces: entry 4937 has the key "mtuwa4937mwanza0712004937".
    entry.key = (entry.label + entry.phone).toLower().remove(QLatin1Char(' '));
    entries.push_back(std::move(entry));
  }
  zv::ContactWindowBody body(std::move(entries));
  // With spaces removed, the first query occurs in 1,111 keys, the second in 100 (4900 to 4999)
  // and "zzz" in none; the empty one clears the field.
  const QString queries[] = {QStringLiteral("mtu wa 4"), QStringLiteral("0712 004 9"), QStringLiteral("zzz"), QString()};
  int i = 0;
  // Neighbouring queries differ, so every setText is a real change; QLineEdit sends no textChanged
  // for equal text.
  for (auto _ : state) body.search()->setText(queries[i++ % 4]);
}
BENCHMARK(ContactWindowFilterOf5000Chats)->Unit(benchmark::kMillisecond);

}  // namespace
