// The guest list of an event with 5,000 guests: the reply taken and the screen drawn, and one keystroke
// of the search (the rows filtered and the list painted again).
#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/community/event_guests.h"
#include "ui/community/events_screens.h"
#include "ui/kit/fonts.h"

namespace {

using zv::Json;

constexpr int kGuests = 5000;
const QSize kScreen(480, 900);

// Each field repeats with its own period, so answers, links and check-ins are mixed the same way
// in every run. Guest 44 is "Baraka 44" with phone +255710000308, answer no and 5 people; 44
// divides by 11 and by 4, so that guest also has a link and a check-in.
Json guestsReply() {
  static const char* const names[] = {"Amani", "Salama", "Juma", "Neema", "Baraka", "Zawadi", "Rehema", "Tumaini"};
  static const char* const answers[] = {"yes", "maybe", "no"};
  Json guests = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < kGuests; ++i) {
    Json guest{{"id", "u" + std::to_string(i)},
               {"name", std::string(names[i % 8]) + " " + std::to_string(i)},
               {"phone", "+2557" + std::to_string(10000000 + i * 7)},
               {"rsvp", answers[i % 3]},
               {"people", 1 + i % 5}};
    if (i % 11 == 0) guest["via"] = "link";
    if (i % 4 == 0) guest["checked_in_at"] = "2030-06-14T13:10:00Z";
    guests.push_back(guest);
  }
#pragma GCC diagnostic pop
  // The counts are written in and not added up from the guests, so changing the loop above does
  // not change them.
  return Json{{"event", {{"counts", {{"people", 9000}, {"maybe", 1666}, {"no", 1666}, {"inside", 1250}}}}},
              {"guests", guests}};
}

// One core serves both benchmarks. Fonts are loaded as it is made, so they are there before any
// screen is laid out or painted.
std::shared_ptr<zv::ChatCore> core() {
  static std::shared_ptr<zv::ChatCore> made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    // Never asked: the screens below are drawn without being shown.
    return std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9")),
        QStringLiteral("me"), QByteArray());
  }();
  return made;
}

void BM_GuestListOf5000DrawnAfterTheReply(benchmark::State& state) {
  const Json reply = guestsReply();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // A new screen in each pass means that making and destroying it is timed along with the reply
    // and the paint.
    zv::EventGuestsScreen screen(core(), QStringLiteral("ev1"));
    screen.resize(kScreen);
    screen.take(reply);
    screen.render(&frame);
    if (screen.rows().size() != std::size_t(kGuests)) state.SkipWithError("rows lost");
  }
}
BENCHMARK(BM_GuestListOf5000DrawnAfterTheReply)->Unit(benchmark::kMillisecond);

void BM_GuestSearchKeystroke(benchmark::State& state) {
  const Json reply = guestsReply();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  zv::EventGuestsScreen screen(core(), QStringLiteral("ev1"));
  screen.resize(kScreen);
  screen.take(reply);
  screen.render(&frame);
  // The first three narrow a name letter by letter. Every phone made above begins with +25571, so
  // "2557" and "25571" both occur in all 5,000 of them.
  const QString typed[] = {QStringLiteral("a"),    QStringLiteral("am"),    QStringLiteral("ama"),
                           QStringLiteral("2557"), QStringLiteral("25571"), QStringLiteral("")};
  std::size_t next = 0;
  for (auto _ : state) {
    // The six searches are taken in turn, so the reported time is an average over short and long
    // results.
    screen.search(typed[next++ % std::size(typed)]);
    screen.render(&frame);
  }
}
BENCHMARK(BM_GuestSearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
