// Scheduled messages against the in-process fake server: a chat with 500 waiting items. Measures one load
// (the request and opening all 500 sealed bodies), then the schedule window's body built and painted
// with the 500 rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollArea>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "schedule_actions.h"
#include "tools/scheduled.h"
#include "ui/kit/fonts.h"
#include "ui/tools/schedule_screens.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using zv::Json;

constexpr int kWaiting = 500;
const QSize kWindowSize(460, 800);

// Runs the event loop until the task ends; false when it failed or took longer than 10 s.
template <class T>
bool settle(QCoro::Task<T> task) {
  // 0 is pending, 1 finished, 2 failed. The flag is shared with the callbacks because the task may
  // still end after the deadline, when this function has already returned.
  auto done = std::make_shared<int>(0);
  task.then([done](auto&&...) { *done = 1; }, [done](const std::exception&) { *done = 2; });
  QDeadlineTimer deadline(10000);
  while (*done == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return *done == 1;
}

// ready turns true only after every setup step has succeeded, so the benchmarks check it before
// they use thread.
struct WaitingChat {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::ThreadPtr thread;
  bool ready = false;
};

// Set up in an order that matters: user and chat key on the server, then the core's load, then the
// items, which need the loaded thread for sealing. A failed step returns the object with ready
// still false, and later calls get that same object without another try.
WaitingChat& waitingChat() {
  static WaitingChat* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* c = new WaitingChat;
    c->server.start();
    const zv::ZvIdentity identity = zv::ZvCrypto::generateIdentity();
    const QByteArray scalar = zv::ZvCrypto::privateScalar(identity.privateKey);
    const QByteArray key = zv::ZvCrypto::randomBytes(32);
    std::string me, conversation;
    c->server.withWorld([&](zv::dev::World& world) {
      zv::dev::User& user = world.addUser("+255712000001", "Neema", "pw");
      user.publicKey = identity.publicKey.toStdString();
      me = user.id;
      const std::string other = world.addUser("+255712000002", "Baraka", "pw").id;
      zv::dev::ChatWorld& chats = zv::dev::chatsOf(world);
      zv::dev::Conversation& chat = chats.addConversation("direct", "", true, {me, other});
      // The chat key is wrapped with the user's own scalar for the user's own public key. The core
      // below receives the same scalar, which is what lets it unwrap the key.
      chats.giveKey(chat, me, 1,
                    {zv::ZvCrypto::wrapChatKey(key, scalar, identity.publicKey).toStdString(),
                     identity.publicKey.toStdString()});
      conversation = chat.id;
    });
    c->server.addSession("tok", me);
    c->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(c->server.baseUrl())),
        QString::fromStdString(me), scalar);
    // The core learns of the conversation and its key here, so the thread can be looked up only
    // afterwards.
    if (!settle(c->core->load())) return c;
    c->thread = c->core->thread(QString::fromStdString(conversation));
    if (!c->thread) return c;
    // One day from now, in milliseconds, so that no item falls due while the benchmark runs.
    const qint64 first = QDateTime::currentMSecsSinceEpoch() + 86400000LL;
    std::vector<zv::dev::ScheduledItem> items;
    for (int i = 0; i < kWaiting; ++i) {
      zv::dev::ScheduledItem item;
      item.id = i + 1;
      item.conversationId = conversation;
      item.senderId = me;
      item.clientId = "bench" + std::to_string(i);
      // Sealed by the same core that later loads the list, so each load has real bodies to open.
      item.body = c->core->sealFor(*c->thread, Json{{"t", "text"}, {"text", "Ujumbe uliopangwa namba " + std::to_string(i)}})
                      .toStdString();
      // Ten minutes apart, and multiplied by 1000 to turn milliseconds into microseconds. The last
      // item, i = 499, is due 4,990 minutes after the first.
      item.sendAt = (first + i * 600000LL) * 1000;
      items.push_back(std::move(item));
    }
    // A second visit to the world, since the items could not be sealed before the core had loaded.
    // lastId matches the highest id given out, 500.
    c->server.withWorld([&](zv::dev::World& world) {
      zv::dev::scheduleOf(world).waiting = items;
      zv::dev::scheduleOf(world).lastId = kWaiting;
    });
    c->ready = true;
    return c;
  }();
  return *made;
}

void BM_Load500WaitingAndOpenThem(benchmark::State& state) {
  WaitingChat& c = waitingChat();
  if (!c.ready) return state.SkipWithError("the chat could not be set up");
  for (auto _ : state) {
    // Each pass waits for a whole load, so the time covers the server's answer as well as opening
    // the bodies.
    if (!settle(zv::Scheduled::load(c.core, c.thread))) return state.SkipWithError("the load failed");
  }
  // Read after the timed loop, from the cache the last load filled. An item counts as opened when
  // it has text, so opened below items means some bodies stayed closed.
  const auto& items = zv::Scheduled::cache().value(c.thread->id());
  int opened = 0;
  for (const zv::ScheduledMessage& item : items) opened += !item.text.isEmpty();
  state.counters["items"] = static_cast<double>(items.size());
  state.counters["opened"] = opened;
}
BENCHMARK(BM_Load500WaitingAndOpenThem)->Unit(benchmark::kMillisecond);

void BM_WindowBodyWith500Rows(benchmark::State& state) {
  WaitingChat& c = waitingChat();
  // Loads the list itself, so this benchmark does not depend on the other one having run first.
  if (!c.ready || !settle(zv::Scheduled::load(c.core, c.thread))) return state.SkipWithError("no list");
  QImage frame(kWindowSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // As the window holds it: in a scroll area of the window's size, the top in sight.
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the body, so each pass builds a new one and nothing is
    // deleted by hand.
    area.setWidget(new zv::_ScheduleBody(c.core, c.thread, QString()));
    area.resize(kWindowSize);
    area.show();
    // Paints straight into the image, without waiting for the event loop to deliver a paint event.
    area.render(&frame);
    // Hiding the window is not part of building or painting it, so it is kept out of the time.
    state.PauseTiming();
    area.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WindowBodyWith500Rows)->Unit(benchmark::kMillisecond);

}  // namespace
