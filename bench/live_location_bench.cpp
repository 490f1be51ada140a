// A chat with 200 live-location messages of 20 shares: how many position reads the cards in sight send
// (at most one per 15 s for the chat), and how long redrawing those cards takes (target: under 2 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_world.h"
#include "dev_server.h"
#include "net/json.h"
#include "tools/live_shares.h"
#include "ui/thread/message_list.h"
#include "ui/tools/live_location.h"

namespace {

using zv::Json;

// Message i carries share i % kShares, so each of the 20 shares turns up in ten of the 200
// messages.
constexpr int kLiveMessages = 200;
constexpr int kShares = 20;
const QSize kLiveView(820, 900);

// Runs this thread's event loop for at least `ms` milliseconds. processEvents returns early when
// nothing is pending, so the loop keeps calling it until the clock runs out.
void pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Members are destroyed in reverse order, so the thread and the core go before the server whose
// address the core's api was given.
struct LiveChat {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::ThreadPtr thread;

  LiveChat() {
    server.start();
    std::string conv;
    const std::string me = server.withWorld([&](zv::dev::World& world) {
      const std::string id = world.addUser("+255712000001", "Neema", "pw").id;
      conv = zv::dev::chatsOf(world).addConversation("group", "Safari", false, {id}).id;
      return id;
    });
    // The token must be the one the ZeloApi below is built with, since it ties the requests to the
    // user `me`.
    server.addSession("tok", me);
    auto api = std::make_shared<zv::ZeloApi>("tok", QString::fromStdString(server.baseUrl()));
    core = std::make_shared<zv::ChatCore>(api, QString::fromStdString(me), QByteArray());
    core->_chats(Json::array({Json{{"id", conv}, {"type", "group"}, {"title", "Safari"}, {"e2e", false}}}));
    thread = core->thread(QString::fromStdString(conv));
    const QString until = zv::isoUtc(QDateTime::currentDateTimeUtc().addSecs(3600));
    for (int i = 0; i < kLiveMessages; ++i) {
      zv::ChatMessage m;
      m.id = QString::number(i + 1);
      m.senderId = QStringLiteral("u%1").arg(i % kShares);
      m.senderName = QStringLiteral("Mtu %1").arg(i % kShares);
      m.kind = QStringLiteral("live");
      m.text = QStringLiteral("Njiani kwenda Arusha");
      m.time = QDateTime::currentDateTime().addSecs(-3600 + i * 10);
      // Messages 0, 20, 40 and so on name share "1", messages 19, 39 and so on share "20". The
      // latitude follows the message, not the share: -6.8 for message 0, -6.78 for message 20.
      m.data = Json{{"until", until}, {"id", QString::number(i % kShares + 1)}, {"lat", -6.8 + i * 0.001}, {"lng", 39.28}};
      thread->messages.push_back(m);
    }
  }
};

std::vector<zv::LiveCard*> cardsInSight(QWidget& view) {
  std::vector<zv::LiveCard*> out;
  // isVisibleTo looks at the hidden flags from the card up to the view, not at the scroll
  // position.
  for (zv::LiveCard* card : view.findChildren<zv::LiveCard*>())
    if (card->isVisibleTo(&view)) out.push_back(card);
  return out;
}

void BM_LiveCardsInSightRedraw(benchmark::State& state) {
  zv::useLiveCards();
  zv::LiveShares::resetForTests();
  LiveChat chat;
  zv::ManualTime time;
  zv::setAppTime(&time);
  {
    // The inner block destroys the view before the manual clock it ran under is taken away.
    zv::MessageListView view(chat.core, chat.thread);
    view.resize(kLiveView);
    view.show();
    QImage frame(kLiveView, QImage::Format_ARGB32_Premultiplied);
    view.render(&frame);
    pump(500);
    // The server's count is a running total, so the reads after the tick are found by subtracting
    // this one.
    const int first = chat.server.count("api", "tool_live_get");
    // Fifteen seconds on, every card in sight ticks: the chat is read once more.
    time.advance(std::chrono::seconds(15));
    for (zv::LiveCard* card : cardsInSight(view)) card->_tick();
    pump(500);
    const int second = chat.server.count("api", "tool_live_get") - first;
    // No events are processed from here to the end of the timed loop, so the cards are gathered
    // once and reused.
    const std::vector<zv::LiveCard*> cards = cardsInSight(view);
    QImage canvas(QSize(400, 400), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
      for (zv::LiveCard* card : cards) {
        QPainter painter(&canvas);
        card->render(&painter);
      }
    }
    state.counters["cards_in_sight"] = static_cast<double>(cards.size());
    state.counters["live_get_at_open"] = first;
    state.counters["live_get_per_15s"] = second;
  }
  zv::setAppTime(nullptr);
  zv::LiveShares::resetForTests();
}
BENCHMARK(BM_LiveCardsInSightRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
