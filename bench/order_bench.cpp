// Orders in a chat against the in-process fake server: a chat of 1,000 order cards scrolled from the
// bottom to the top. Only the cards made (those in sight) ask for their order, once each; the frames
// of the scroll are timed without the waits for the server.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "order_actions.h"
#include "side_world.h"
#include "ui/kit/fonts.h"
#include "ui/shop/order_card.h"
#include "ui/shop/order_screens.h"
#include "ui/thread/message_list.h"

namespace {

using zv::Json;

constexpr int kCards = 1000;
// Smaller than the 900 px view height, so neighbouring frames overlap by about 660 px and no
// stretch of the list is jumped over.
constexpr int kScrollStep = 240;
const QSize kViewSize(820, 900);

// The core talks to this server over its base URL, so the two are kept together and live equally
// long.
struct OrderChat {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::ThreadPtr thread;
};

// Built on the first call and shared after that. The object is never deleted, so no server or core
// is torn down at exit.
OrderChat& orderChat() {
  static OrderChat* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* c = new OrderChat;
    c->server.start();
    std::vector<std::string> ids;
    // The lambda returns the seller's id, so the session and the core below see these orders from
    // the seller's side.
    const std::string me = c->server.withWorld([&](zv::dev::World& world) {
      const std::string buyer = world.addUser("+255712000001", "Amina", "pw").id;
      const std::string seller = world.addUser("+255712000002", "Baraka", "pw").id;
      for (int i = 0; i < kCards; ++i) {
        Json items = Json::array();
        // Orders hold one to six items in turn: order 0 has one, order 5 has six, order 6 has one
        // again.
        for (int n = 0; n < 1 + i % 6; ++n)
          items.push_back(Json{{"name", "Bidhaa " + std::to_string(n)}, {"qty", 1 + n}, {"price", 1500}});
        ids.push_back(zv::dev::addShopOrder(world, buyer, seller, items, i % 3 ? "delivery" : "wallet").id);
      }
      return seller;
    });
    // The token must be the same one ZeloApi is given below, or the server would not know the
    // caller.
    c->server.addSession("tok", me);
    c->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(c->server.baseUrl())),
        QString::fromStdString(me), QByteArray());
    // The chat is handed to the core directly, before its thread is asked for by the same id.
    c->core->_chats(Json::array({Json{{"id", "d"}, {"type", "direct"}, {"e2e", false}}}));
    c->thread = c->core->thread("d");
    for (int i = 0; i < kCards; ++i) {
      zv::ChatMessage m;
      m.id = QString::number(i + 1);
      m.senderId = QStringLiteral("other");
      m.kind = QStringLiteral("order");
      m.data = Json{{"id", ids[static_cast<std::size_t>(i)]}};
      // One minute apart, in list order. The last one, i = 999, falls at 00:39 on the next day, so
      // the chat crosses midnight once.
      m.time = QDateTime(QDate(2030, 1, 1), QTime(8, 0)).addSecs(i * 60LL);
      c->thread->messages.push_back(m);
    }
    zv::registerOrderScreens();
    return c;
  }();
  return *made;
}

// Runs the event loop until every card in the list shows its order (10 s at most).
bool settleOrders(zv::MessageListView& view) {
  // A card counts as loaded once it has button texts. The cards are looked up afresh on every
  // pass, since running events may add or remove some; a list with no cards is settled at once.
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    bool done = true;
    for (const zv::OrderCard* card : view.findChildren<zv::OrderCard*>())
      if (card->buttonTexts().isEmpty()) done = false;
    if (done) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return false;
}

void BM_ChatOf1000OrderCards(benchmark::State& state) {
  OrderChat& c = orderChat();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  int requests = 0, made = 0, atOpen = 0, inSightAtOpen = 0;
  double worst = 0, sum = 0;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Requests from an earlier pass are dropped, so the counts read below belong to this scroll
    // alone.
    c.server.clearRequests();
    state.ResumeTiming();
    // A set of ids, so a card that stays in sight over several frames, or is made again, counts
    // once.
    QSet<QString> seen;
    zv::MessageListView view(c.core, c.thread);
    view.resize(kViewSize);
    view.show();
    QScrollBar* bar = view.findChild<QAbstractScrollArea*>()->verticalScrollBar();
    // The exit test sits at the end of the body, so position 0 is painted too: a maximum of 500
    // gives 500, 260, 20, 0.
    for (int at = bar->maximum();; at = std::max(0, at - kScrollStep)) {
      QElapsedTimer timer;
      timer.start();
      bar->setValue(at);
      view.render(&frame);
      // Taken before settleOrders, so the frame counters leave out the waits; the benchmark's own
      // total time still includes them.
      const double ms = timer.nsecsElapsed() / 1e6;
      worst = std::max(worst, ms);
      sum += ms;
      ++frames;
      for (const zv::OrderCard* card : view.findChildren<zv::OrderCard*>()) seen.insert(card->id());
      settleOrders(view);
      // True just after the first frame at the bottom, which gives the figures for opening the
      // chat before any scrolling.
      if (frames == 1) {
        atOpen = c.server.count("api", "shop_order");
        inSightAtOpen = static_cast<int>(seen.size());
      }
      if (at == 0) break;
    }
    requests = c.server.count("api", "shop_order");
    made = static_cast<int>(seen.size());
  }
  state.counters["cards_made"] = made;
  state.counters["requests_at_open"] = atOpen;
  state.counters["cards_at_open"] = inSightAtOpen;
  state.counters["shop_order_requests"] = requests;
  state.counters["frame_ms_worst"] = worst;
  state.counters["frame_ms_mean"] = frames ? sum / frames : 0;
  // With one request per distinct card the two are equal; 41 requests for 40 cards would mean a
  // repeat.
  if (requests > made) state.SkipWithError("a card asked more than once");
}
BENCHMARK(BM_ChatOf1000OrderCards)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
