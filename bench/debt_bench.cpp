// Debts in a chat against the in-process fake server: a chat of 500 debt cards none of which is cached
// yet, opened at the bottom. Measures the first screenful drawn (cards waiting for the ledger) and counts
// the ledger requests the cards in sight sent (all of them share one); then the time until every card in
// sight shows its debt.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "debt_actions.h"
#include "dev_server.h"
#include "ui/kit/fonts.h"
#include "ui/shop/daftari_screens.h"
#include "ui/thread/message_list.h"

namespace {

using zv::Json;

constexpr int kCards = 500;
const QSize kViewSize(820, 900);

struct DebtChat {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::ThreadPtr thread;
  std::string me;
  std::vector<std::string> ids;
  // A new session: an engine whose caches are empty, the chat with its 500 debt messages.
  void open() {
    if (core) core->close();
    core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(server.baseUrl())),
        QString::fromStdString(me), QByteArray());
    core->_chats(Json::array({Json{{"id", "c"}, {"type", "direct"}, {"e2e", false}}}));
    thread = core->thread("c");
    for (int i = 0; i < kCards; ++i) {
      zv::ChatMessage m;
      m.id = QString::number(i + 1);
      m.senderId = QStringLiteral("shop");
      m.kind = QStringLiteral("debt");
      m.data = Json{{"id", ids[std::size_t(i)]}};
      m.time = QDateTime(QDate(2030, 1, 1), QTime(8, 0)).addSecs(i * 60LL);
      thread->messages.push_back(m);
    }
  }
};

DebtChat& debtChat() {
  static DebtChat* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* c = new DebtChat;
    c->server.start();
    std::vector<std::string>& ids = c->ids;
    c->me = c->server.withWorld([&ids](zv::dev::World& world) {
      const std::string shop = world.addUser("+255712000003", "Zawadi Mboga", "pw").id;
      const std::string customer = world.addUser("+255712000001", "Neema", "pw").id;
      zv::dev::chatsOf(world).addConversation("direct", "", false, {shop, customer});
      for (int i = 0; i < kCards; ++i)
        ids.push_back(zv::dev::addDebt(world, shop, customer, 1000 + i * 10, "Sukari na mchele " + std::to_string(i),
                                       "2030-03-10")
                          .id);
      return customer;
    });
    c->server.addSession("tok", c->me);
    zv::registerDebtCard();
    return c;
  }();
  return *made;
}

bool allShown(zv::MessageListView& view) {
  for (const zv::DebtCard* card : view.findChildren<zv::DebtCard*>())
    if (card->loading()) return false;
  return true;
}

void BM_ChatOf500UncachedDebtCards(benchmark::State& state) {
  DebtChat& c = debtChat();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  double firstMs = 0, settledMs = 0;
  int requests = 0, cards = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.open();
    c.server.clearRequests();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    zv::MessageListView view(c.core, c.thread);
    view.resize(kViewSize);
    view.show();
    view.render(&frame);
    firstMs = clock.nsecsElapsed() / 1e6;
    requests = c.server.count("api", "shop_debts");
    cards = int(view.findChildren<zv::DebtCard*>().size());
    QDeadlineTimer deadline(10000);
    while (!allShown(view) && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    view.render(&frame);
    settledMs = clock.nsecsElapsed() / 1e6;
    if (!allShown(view)) state.SkipWithError("the cards in sight did not get their debts");
  }
  state.counters["first_screenful_ms"] = firstMs;
  state.counters["ledger_requests_first_screenful"] = requests;
  state.counters["ledger_requests_in_all"] = c.server.count("api", "shop_debts");
  state.counters["cards_in_sight"] = cards;
  state.counters["all_in_sight_shown_ms"] = settledMs;
}
BENCHMARK(BM_ChatOf500UncachedDebtCards)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
