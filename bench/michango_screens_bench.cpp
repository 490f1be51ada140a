// The Michango page of a record with 5,000 contributions and 1,000 pledges, served by the in-process fake
// server: opened (fetched, drawn, first frame painted) and scrolled a screen at a time; and the list of
// 2,000 records drawn from the cache.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "michango_actions.h"
#include "side_world.h"
#include "ui/kit/fonts.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_page_screens.h"

namespace {

using zv::Json;

constexpr int kContributions = 5000, kPledges = 1000, kRecords = 2000;
const QSize kScreen(480, 900);

struct BigMichango {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  std::string organiser;
  QString id;
};

// Built on the first call and shared by the benchmarks that call it, so the server is filled once.
// The object is never deleted: server and core stay up until the process ends.
BigMichango& big() {
  static BigMichango* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* b = new BigMichango;
    b->server.start();
    std::string id;
    b->organiser = b->server.withWorld([&id](zv::dev::World& world) {
      const std::string organiser = world.addUser("+255712000002", "Baraka", "pw").id;
      // The organiser takes index 0, which leaves the pledgers at indexes 1 to kPledges; the
      // pledge loop below relies on this.
      std::vector<std::string> members{organiser};
      for (int i = 0; i < kPledges; ++i)
        members.push_back(world.addUser("+2557130" + std::to_string(10000 + i), "Mwahidi " + std::to_string(i), "pw").id);
      zv::dev::Conversation& group = zv::dev::chatsOf(world).addConversation("group", "Harusi", false, members);
      zv::dev::SideWorld& sides = zv::dev::sidesOf(world);
      zv::dev::Michango m;
      // The id is copied out as well as stored, because `m` is moved into the map below and the
      // caller needs the id after the lambda returns.
      m.id = id = "mg" + std::to_string(++sides.lastMichangoId);
      m.conversationId = group.id;
      m.organiserId = organiser;
      m.title = "Harusi ya Juma na Asha";
      m.target = 50000000;
      m.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0755 123 456"}, {"phone", true}};
      // `kept` refers to the record inside the map, so the contributions and pledges added from
      // here on land in the one the server holds.
      zv::dev::Michango& kept = sides.michango[id] = std::move(m);
      for (int i = 0; i < kContributions; ++i) {
        // Every third payment is cash, starting with the first, and 100 of the 5,000 (every 50th)
        // are only claimed. Payment 50, for example, is direct, claimed and worth 1350.
        zv::dev::Contribution& c = zv::dev::addContribution(world, kept, "", 1000 + i * 7, i % 3 ? "direct" : "cash",
                                                            i % 50 == 0 ? "claimed" : "confirmed");
        c.name = "Mchangiaji " + std::to_string(i);
        if (i % 4 == 0) c.reference = "QX" + std::to_string(100000 + i);
      }
      // Starts at 1 to pass over the organiser; `<=` takes in the last pledger, at index 1000.
      for (int i = 1; i <= kPledges; ++i) kept.pledges[members[std::size_t(i)]] = 50000;
      return organiser;
    });
    b->id = QString::fromStdString(id);
    b->server.addSession("tok", b->organiser);
    b->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(b->server.baseUrl())),
        QString::fromStdString(b->organiser), QByteArray());
    return b;
  }();
  return *made;
}

// Runs events until the screen reports that a load has ended, or for 20 seconds. A load that ended
// is not always one that worked, so the answer comes from loaded().
bool loadedIn(zv::MichangoScreen& screen) {
  QDeadlineTimer deadline(20000);
  while (screen.loadsEnded() == 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return screen.loaded();
}

// The parameters are taken by value because the coroutine can outlive the call that started it;
// its frame then owns the core, the id and the flag. The flag is set after the catch, so a failed
// fetch ends the caller's wait as well.
QCoro::Task<> fetchOnce(std::shared_ptr<zv::ChatCore> core, QString id, std::shared_ptr<bool> done) {
  try {
    co_await core->michangoGet(id);
  } catch (...) {
  }
  *done = true;
}

// The fetch alone: the fake server's reply of about 6,000 rows read and kept in the cache.
void BM_MichangoFetch5000(benchmark::State& state) {
  BigMichango& b = big();
  for (auto _ : state) {
    // Shared with the coroutine, so the flag still exists if the deadline passes before the fetch
    // ends.
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> fetch = fetchOnce(b.core, b.id, done);
    QDeadlineTimer deadline(20000);
    while (!*done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
}
BENCHMARK(BM_MichangoFetch5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The page drawn from the cached record, its lists in place, and its first frame painted.
void BM_MichangoPageDrawnFromTheCache(benchmark::State& state) {
  BigMichango& b = big();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  zv::MichangoScreen screen(b.core, b.id);
  screen.resize(kScreen);
  // The load is waited for before the timed loop, so the loop measures redrawing and painting
  // without the first fetch.
  if (!loadedIn(screen)) state.SkipWithError("not loaded");
  for (auto _ : state) {
    screen.redraw();
    // Objects given up with deleteLater() are destroyed here, inside the timed part, so that they
    // do not pile up from one iteration to the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen.render(&frame);
  }
}
BENCHMARK(BM_MichangoPageDrawnFromTheCache)->Unit(benchmark::kMillisecond);

// Each iteration makes a new screen, so the time covers building it, waiting for its load,
// painting the first frame and destroying it again.
void BM_MichangoPageWith5000PaymentsOpens(benchmark::State& state) {
  BigMichango& b = big();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::MichangoScreen screen(b.core, b.id);
    screen.resize(kScreen);
    if (!loadedIn(screen)) state.SkipWithError("not loaded");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen.render(&frame);
  }
}
BENCHMARK(BM_MichangoPageWith5000PaymentsOpens)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MichangoPageScrollFrame(benchmark::State& state) {
  BigMichango& b = big();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  zv::MichangoScreen screen(b.core, b.id);
  screen.resize(kScreen);
  screen.show();
  if (!loadedIn(screen)) state.SkipWithError("not loaded");
  // Handling one event can post another, such as a further layout request, so several rounds are
  // run before the first frame is painted and the scroll bar is used.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  screen.render(&frame);
  // Looked up by object name, which must stay equal to the one the screen sets on its scroll area.
  QScrollBar* bar = screen.findChild<QScrollArea*>("zvMichangoScroll")->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    // Steps of 700 pixels on a 900-pixel screen, wrapping at the end: with a maximum of 100000,
    // step 142 stands at 99400 and step 143 at 100. The max() keeps the modulo from dividing by
    // zero when there is nothing to scroll.
    bar->setValue((++step * 700) % std::max(1, bar->maximum()));
    screen.render(&frame);
  }
  // Guards the result: about 6,000 rows should make a far longer page than this, and a short one
  // would give frame times that mean little.
  if (bar->maximum() < 100000)
    state.SkipWithError(("the lists are not all there: " + std::to_string(bar->maximum())).c_str());
}
BENCHMARK(BM_MichangoPageScrollFrame)->Unit(benchmark::kMillisecond);

void BM_MichangoListOf2000(benchmark::State& state) {
  // Static, because the benchmark library may call this function several times while it settles on
  // an iteration count; the records are then built once.
  static std::shared_ptr<zv::ChatCore> core = [] {
    auto made = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9")), QStringLiteral("me"),
        QByteArray());
    made->_chats(Json::array({Json{{"id", "c1"}, {"type", "group"}, {"title", "Familia"}, {"e2e", false}}}));
    Json records = Json::array();
    // Odd records belong to "c1", the chat given to the core above, and even ones to "c2", which
    // was not. Months stay within 10 to 12, days within 10 to 28 and minutes within 10 to 59, so
    // each date is valid and needs no zero padding.
    for (int i = 0; i < kRecords; ++i)
      records.push_back(Json{{"id", "mg" + std::to_string(i)},
                             {"kind", i % 3 ? "michango" : "request"},
                             {"status", i % 7 ? "open" : "closed"},
                             {"title", "Mchango " + std::to_string(i)},
                             {"target", 100000},
                             {"collected", i * 13},
                             {"conversation_id", i % 2 ? "c1" : "c2"},
                             {"created_at", "2026-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 19) +
                                                " 08:" + std::to_string(10 + i % 50) + ":00"}});
    made->keepMichango(records);
    return made;
  }();
  QImage frame(kScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::MichangoListScreen screen(core);
    screen.resize(kScreen);
    screen.render(&frame);
    // An empty or partial list would paint faster, so the run counts only if all kRecords rows are
    // there.
    if (!screen.rows() || screen.rows()->rows().size() != std::size_t(kRecords)) state.SkipWithError("rows lost");
  }
}
BENCHMARK(BM_MichangoListOf2000)->Unit(benchmark::kMillisecond);

}  // namespace
