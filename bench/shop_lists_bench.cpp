// The seller's orders list with 5,000 orders (timed: switching the filter, laid out and painted) and
// shops near you with 300 shops in 12 categories (timed: an answer taken and its first screen of cards
// made, laid out and painted; the rest are made as the list is scrolled).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/kit/fonts.h"
#include "ui/shop/shop_lists.h"

namespace {

const QSize kListView(820, 900);

// "head" followed by the number; built by appending (GCC 12 warns wrongly on "text" + std::string).
std::string numbered(const char* head, int number) {
  std::string out(head);
  out += std::to_string(number);
  return out;
}

std::shared_ptr<zv::ChatCore> offlineCore() {
  // No server answers: the screens' own loads fail at once, and the data is handed in.
  auto api = std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9"));
  return std::make_shared<zv::ChatCore>(api, QStringLiteral("u1"), QByteArray(48, '\1'));
}

// Runs the loop for the full time even when nothing is left to do; there is no condition that ends
// it early.
void settleFor(int ms) {
  QDeadlineTimer done(ms);
  while (!done.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Does by hand what a turn of the event loop would do before a paint: posted events first, then
// the layout requests still queued, then the painting. The frame is the caller's, so making it
// stays outside the timing.
void drawn(QWidget* screen, QImage& frame) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QPainter painter(&frame);
  screen->render(&painter);
}

void BM_ShopOrdersFilterSwitch(benchmark::State& state) {
  zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
  const char* statuses[] = {"new", "paid", "sent", "finished", "cancelled"};
  zv::Json orders = zv::Json::array();
  // Each status gets 1,000 orders. Order 7, for example, has number 4993, status "sent",
  // quantities 4 and 2, and a total of 1500 * 8 = 12000.
  for (int i = 0; i < 5000; ++i)
    orders.push_back(zv::Json{{"id", numbered("o", i)},
                              {"number", 5000 - i},
                              {"status", statuses[i % 5]},
                              {"role", "seller"},
                              {"buyer", {{"name", numbered("Mteja ", i % 97)}}},
                              {"items", zv::Json::array({zv::Json{{"qty", 1 + i % 4}}, zv::Json{{"qty", 2}}})},
                              {"total", 1500 * (1 + i % 9)}});
  auto* screen = new zv::ShopOrdersScreen(offlineCore());
  screen->resize(kListView);
  screen->show();
  // The screen's own load has time to fail here, before the orders are handed in, so that its
  // outcome does not arrive during the timing.
  settleFor(300);
  screen->keepReply(zv::Json{{"orders", std::move(orders)}, {"summary", {{"today", 1}, {"month", 2}, {"open", 3000}}}});
  QImage frame(kListView * screen->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  // The first layout and paint of the full reply happen here, outside the timing.
  drawn(screen, frame);
  bool all = false;
  for (auto _ : state) {
    // The flag starts false, so the first pass sets "all" and the filter changes on every pass.
    // Setting the same value twice would not measure a switch.
    all = !all;
    screen->setFilter(all ? QStringLiteral("all") : QStringLiteral("open"));
    drawn(screen, frame);
    state.PauseTiming();
    // Objects given to deleteLater wait for this event type. They are freed while the clock is
    // stopped, so they neither pile up over the passes nor count in the time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  // The last of the 20 passes sets "open", so the rows are counted under that filter.
  state.counters["rows"] = static_cast<double>(screen->rows().size());
  delete screen;
}
BENCHMARK(BM_ShopOrdersFilterSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NearbyAnswerShown(benchmark::State& state) {
  zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
  zv::Json shops = zv::Json::array();
  // Each category gets 25 shops. Shop 10, for example, is in "Aina 10", unverified, with 3
  // ratings, no offer, 2 items and a distance of 1 km.
  for (int i = 0; i < 300; ++i) {
    zv::Json shop{{"id", numbered("u", i)},
                  {"name", numbered("Duka ", i)},
                  {"avatar_url", nullptr},
                  {"category", numbered("Aina ", i % 12)},
                  {"verified", i % 3 == 0},
                  {"rating", {{"avg", 4.2}, {"count", i % 7}}},
                  {"place", "Kariakoo"},
                  {"hours", "8:00 - 18:00"},
                  {"offer", i % 2 ? "Punguzo leo" : ""},
                  {"km", 0.1 * i},
                  {"mine", false},
                  {"items", i % 4},
                  {"conversation_id", nullptr},
                  {"public_key", nullptr}};
    // Every fifth shop has no "map" key at all, which leaves 240 shops with a position; the exact
    // flag follows the even indexes.
    if (i % 5) shop["map"] = zv::Json{{"lat", -6.8}, {"lng", 39.2}, {"exact", i % 2 == 0}};
    shops.push_back(std::move(shop));
  }
  // Built once and const, so every pass takes the same answer and the building is not timed.
  const zv::Json reply{{"shops", std::move(shops)}};
  auto* screen = new zv::NearbyScreen(offlineCore());
  screen->resize(460, 560);
  screen->show();
  settleFor(300);
  QImage frame(QSize(460, 560) * screen->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    screen->takeShops(reply);
    drawn(screen, frame);
    state.PauseTiming();
    // Whatever the last answer's cards left for deleteLater is freed here, off the clock.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["cards"] = static_cast<double>(screen->shown().size());
  // Read beside "cards", this shows how many of the listed shops had a card made for them.
  state.counters["made"] = static_cast<double>(screen->cardsMade());
  delete screen;
}
BENCHMARK(BM_NearbyAnswerShown)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
