// Mpira with 300 matches: the reply taken and the page drawn, and a switch between the matches and
// the friends table.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/kit/fonts.h"
#include "ui/games/football_screen.h"

namespace {

using zv::Json;

constexpr int kFootballMatches = 300;
const QSize kFootballScreen(480, 900);

Json footballReply() {
  static const char* const teams[] = {"Simba SC", "Young Africans", "Azam FC", "Namungo FC", "Coastal Union",
                                      "Singida Black Stars", "Arsenal", "Liverpool Football Club of Merseyside"};
  Json matches = Json::array();
  for (int i = 0; i < kFootballMatches; ++i) {
    // Gives 100 matches of each kind. The score, live, done and open fields below follow from it,
    // so a match is in exactly one state.
    const int kind = i % 3;  // results, live, coming up
    // The away team is three places after the home team in a list of eight, so a team never meets
    // itself: i = 6 pairs teams[6] with teams[1]. Live matches alternate between the two statuses:
    // i = 1 gets "HT", i = 4 gets "2H".
    Json match{{"id", i + 1},
               {"league", "NBC Premier League"},
               {"home", teams[i % 8]},
               {"away", teams[(i + 3) % 8]},
               {"home_logo", nullptr},
               {"away_logo", nullptr},
               {"kickoff", "2026-12-15T16:00:00+03:00"},
               {"status", kind == 1 && i % 2 ? "HT" : "2H"},
               {"minute", 67},
               {"score", kind == 2 ? Json(nullptr) : Json::array({i % 4, i % 3})},
               {"live", kind == 1},
               {"done", kind == 0},
               {"open", kind == 2},
               {"predictions", {{"home", i % 7}, {"draw", i % 3}, {"away", i % 5}}}};
    // Every fourth match carries a prediction of the user's own. Its points stay null until the
    // match is done: i = 0 has points, i = 4 (live) and i = 8 (coming up) have none.
    if (i % 4 == 0) match["mine"] = {{"home", 1}, {"away", 0}, {"points", kind == 0 ? Json(i % 2 ? 3 : 1) : Json(nullptr)}};
    matches.push_back(match);
  }
  Json table = Json::array();
  // Points fall from 60 to 21, so the rows are already in order, and row 5 is the user's own.
  for (int i = 0; i < 40; ++i)
    table.push_back({{"me", i == 5}, {"name", std::string(teams[i % 8]) + " fan"}, {"exact", i % 4}, {"points", 60 - i}});
  return Json{{"matches", matches}, {"table", table}};
}

std::shared_ptr<zv::ChatCore> footballCore() {
  // Made once for both benchmarks. The fonts are loaded here because each benchmark calls this
  // before it builds its screen, so text is measured and drawn with them.
  static std::shared_ptr<zv::ChatCore> made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    // Never answered: the screens below get their reply directly.
    return std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9")),
        QStringLiteral("me"), QByteArray());
  }();
  return made;
}

void BM_Football300MatchesDrawnAfterTheReply(benchmark::State& state) {
  const Json reply = footballReply();
  QImage frame(kFootballScreen, QImage::Format_ARGB32_Premultiplied);
  zv::FootballScreen screen(footballCore());
  screen.resize(kFootballScreen);
  for (auto _ : state) {
    screen.take(reply);
    screen.render(&frame);
    // What the event loop would deliver next, the page drawn before going with it.
    QCoreApplication::sendPostedEvents();
    // Qt holds deferred deletes back from the plain call above when no event loop is running, so
    // they are asked for by type. Without this, widgets released with deleteLater() would pile up
    // from pass to pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_Football300MatchesDrawnAfterTheReply)->Unit(benchmark::kMillisecond);

void BM_FootballTabSwitch(benchmark::State& state) {
  QImage frame(kFootballScreen, QImage::Format_ARGB32_Premultiplied);
  zv::FootballScreen screen(footballCore());
  screen.resize(kFootballScreen);
  screen.take(footballReply());
  // The first frame is drawn untimed. The loop then starts with the table and alternates, so the
  // result averages both directions of the switch.
  screen.render(&frame);
  bool table = false;
  for (auto _ : state) {
    table = !table;
    screen.setShowTable(table);
    screen.render(&frame);
  }
}
BENCHMARK(BM_FootballTabSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
