// Events in a chat against the in-process fake server: a group of 300 event cards scrolled from the
// bottom to the top (requests per event; a second pass asks for nothing), a card drawn from the store,
// and an invitation card made and encoded.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollBar>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "community/events.h"
#include "community/invite_card.h"
#include "dev_server.h"
#include "event_actions.h"
#include "event_seed.h"
#include "side_world.h"
#include "ui/community/event_card.h"
#include "ui/kit/fonts.h"
#include "ui/thread/message_list.h"

namespace {

using zv::Json;

constexpr int kCards = 300;
constexpr int kEvents = 100;  // each event's card is in the chat three times
constexpr int kScrollStep = 240;
const QSize kViewSize(820, 900);

// Shared by the benchmarks below. The core talks to the server over HTTP, so the server has to
// live as long as the core does.
struct Chat {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::ThreadPtr thread;
};

// Made on the first call and never deleted, so the server keeps running between benchmarks and the
// set-up is paid for once.
Chat& chat() {
  static Chat* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* c = new Chat;
    c->server.start();
    const std::string me = c->server.withWorld([](zv::dev::World& world) {
      const std::string user = world.addUser("+255712000001", "Amina", "pw").id;
      zv::dev::Conversation& group = zv::dev::chatsOf(world).addConversation("group", "Familia", false, {user});
      for (int i = 0; i < kEvents; ++i) {
        zv::dev::GroupEvent event;
        event.id = "e" + std::to_string(i);
        event.conversationId = group.id;
        event.organiserId = user;
        event.kind = i % 2 ? "harusi" : "sendoff";
        event.title = "Sherehe ya " + std::to_string(i);
        event.startsAt = "2030-06-14 16:00";
        event.venue = "Ukumbi wa Mlimani";
        event.michangoId = "mg1";
        // The events go straight into the server's store under ids chosen here, e0 to e99, so the
        // messages below can name them without asking for ids.
        zv::dev::sidesOf(world).events[event.id] = event;
      }
      return user;
    });
    c->server.addSession("tok", me);
    c->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(c->server.baseUrl())),
        QString::fromStdString(me), QByteArray());
    // The core is handed chat "g" directly and its messages are added by hand, so opening the chat
    // needs no message load. What the cards ask for is the events.
    c->core->_chats(Json::array({Json{{"id", "g"}, {"type", "group"}, {"e2e", false}}}));
    c->thread = c->core->thread("g");
    for (int i = 0; i < kCards; ++i) {
      zv::ChatMessage m;
      m.id = QString::number(i + 1);
      m.senderId = QStringLiteral("me");
      m.kind = QStringLiteral("event");
      // Messages 1, 101 and 201 all show e0. The cards of one event lie 100 messages apart, so
      // later ones must find the record kept from the first for the request count to stay at one
      // per event.
      m.data = Json{{"id", "e" + std::to_string(i % kEvents)}};
      m.time = QDateTime(QDate(2030, 1, 1), QTime(8, 0)).addSecs(i * 60LL);
      c->thread->messages.push_back(m);
    }
    zv::registerEventCard();
    return c;
  }();
  return *made;
}

// Runs the event loop until every card in the list shows its record (10 s at most).
bool settle(zv::MessageListView& view) {
  // The cards are looked up again on every turn, because the list may make or drop some while
  // events are handled. With no cards in the list it is done at once. False means the time ran out
  // with a record still absent from the cache.
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    bool done = true;
    for (const zv::EventCard* card : view.findChildren<zv::EventCard*>())
      if (!zv::EventsCache::instance().find(card->eventId())) done = false;
    if (done) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return false;
}

// Opens the chat at the bottom and scrolls to the top, each frame painted once its cards are loaded.
void scrollThrough(zv::MessageListView& view, QImage& frame) {
  view.resize(kViewSize);
  view.show();
  QScrollBar* bar = view.findChild<QAbstractScrollArea*>()->verticalScrollBar();
  // The position is held at 0 and the loop ends only after that frame, so the top is always
  // painted: from 1000 it goes 760, 520, 280, 40, 0. A list too short to scroll gets a single
  // frame.
  for (int at = bar->maximum();; at = std::max(0, at - kScrollStep)) {
    bar->setValue(at);
    view.render(&frame);
    // Waiting here before the next step lets the requests of this step be answered while its cards
    // are still in the list.
    settle(view);
    if (at == 0) break;
  }
}

void BM_ChatOf300EventCards(benchmark::State& state) {
  Chat& c = chat();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  int first = 0, second = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the cache and the request log together makes the first pass start cold and its
    // count start from zero.
    zv::EventsCache::instance().clear();  // a new session
    c.server.clearRequests();
    state.ResumeTiming();
    {
      // The inner scope destroys this view before the second one is made, so the second pass can
      // gain only from what outlives a view, such as the events cache.
      zv::MessageListView view(c.core, c.thread);
      scrollThrough(view, frame);
    }
    first = c.server.count("api", "event");
    {
      zv::MessageListView again(c.core, c.thread);
      scrollThrough(again, frame);
    }
    // The log is not cleared between the passes, so the first count is taken off: 100 requests
    // after the first pass and still 100 after the second give 0.
    second = c.server.count("api", "event") - first;
  }
  // One request for each of the 100 events gives 1.0; a request from each card would give 3.0. The
  // counters hold the figures of the last iteration.
  state.counters["event_requests_per_event"] = double(first) / kEvents;
  state.counters["requests_second_pass"] = second;
}
BENCHMARK(BM_ChatOf300EventCards)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CachedCardDrawn(benchmark::State& state) {
  Chat& c = chat();
  // This id is not among the events given to the server, so the card depends on the record put
  // into the cache here.
  zv::EventsCache::instance().put(QStringLiteral("cached"),
                                  Json::parse(R"({"id": "cached", "kind": "harusi", "title": "Harusi ya Neema na Juma",
      "starts_at": "2030-06-14 16:00", "venue": "Diamond Jubilee Hall", "michango_id": "mg1", "ticket": "T-1",
      "counts": {"people": 120, "maybe": 14}, "mine": {"rsvp": "yes", "people": 2}})"));
  QImage image(320, 460, QImage::Format_ARGB32_Premultiplied);
  // Counted before and after the loop; any difference means that a card went to the server, and
  // the run is reported as an error.
  const int requests = c.server.count("api", "event");
  for (auto _ : state) {
    zv::EventCard card(c.core, QStringLiteral("cached"), false);
    card.resize(320, card.heightForWidth(320));
    card.render(&image);
  }
  if (c.server.count("api", "event") != requests) state.SkipWithError("a cached card asked the server");
}
BENCHMARK(BM_CachedCardDrawn)->Unit(benchmark::kMicrosecond);

// Painting a card that is already made (a scroll over it).
void BM_CachedCardRepainted(benchmark::State& state) {
  Chat& c = chat();
  QImage image(320, 460, QImage::Format_ARGB32_Premultiplied);
  // Uses the record that BM_CachedCardDrawn put into the cache, so that benchmark has to run first
  // and nothing may clear the cache in between.
  zv::EventCard card(c.core, QStringLiteral("cached"), false);
  card.resize(320, card.heightForWidth(320));
  for (auto _ : state) card.render(&image);
}
BENCHMARK(BM_CachedCardRepainted)->Unit(benchmark::kMicrosecond);

void BM_InvitationCardMade(benchmark::State& state) {
  chat();  // fonts
  const Json event = Json::parse(R"({"id": 41, "kind": "harusi", "title": "Harusi ya Neema na Juma",
      "starts_at": "2030-08-16 16:00", "venue": "Diamond Jubilee Hall, Dar es Salaam", "invite_code": "karibu",
      "organiser": {"name": "Neema Joseph"}})");
  const std::string png = zv::dev::demoCoverPng(1200, 800);
  // The cover is decoded once before the loop, so the timing covers drawing and encoding the card
  // but not reading the photo.
  const QImage photo = QImage::fromData(QByteArray::fromStdString(png));
  const QString link = QStringLiteral("https://zelvoran.example/chat/dashboard?event=41&code=karibu");
  qint64 bytes = 0;
  for (auto _ : state) {
    const std::optional<QByteArray> made = zv::inviteCardPng(event, photo, link);
    // A card that could not be made leaves 0 in png_bytes.
    bytes = made ? made->size() : 0;
  }
  state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_InvitationCardMade)->Unit(benchmark::kMillisecond);

}  // namespace
