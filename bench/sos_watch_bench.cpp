// The incoming-alert watch on each home poll: 1,000 direct chats of 200 loaded messages each, none of
// them due (target: under 1 ms of UI thread per poll). The first poll reads every message once; later
// polls read only what changed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include <memory>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/tools/sos_screens.h"
#include "account/vault.h"
#include "zv/platform/plugins.h"

namespace {

using zv::Json;

// With 200 messages in each, the first poll has 200,000 messages before it.
constexpr int kWatchChats = 1000;
constexpr int kWatchMessages = 200;

// Keeps the entries in a map and never suspends, so the vault's reads and writes add no waiting to
// a poll.
class BenchStorage final : public zv::SecureStoragePlugin {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(it->second);
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    entries[key] = value;
    co_return true;
  }
  QCoro::Task<bool> remove(QString key) override {
    entries.erase(key);
    co_return true;
  }
  std::map<QString, QString> entries;
};

// Fills a core by hand: the chat records go in first, then each thread is fetched by its chat id
// and given its messages directly.
std::shared_ptr<zv::ChatCore> watchEngine() {
  auto api = std::make_shared<zv::ZeloApi>("tok", "http://127.0.0.1:9");
  auto core = std::make_shared<zv::ChatCore>(api, "me", QByteArray());
  Json records = Json::array();
  // The minute runs from 10 to 59, always two digits, so the time needs no padding: chat 49 gets
  // 59, chat 50 gets 10 again.
  for (int c = 0; c < kWatchChats; ++c) {
    const std::string other = "u" + std::to_string(c);
    records.push_back(Json{{"id", "c" + std::to_string(c)}, {"type", "direct"}, {"title", ""}, {"e2e", false},
                           {"sort_at", "2026-12-15T06:" + std::to_string(10 + c % 50) + ":00Z"},
                           {"other", {{"id", other}, {"name", "Mtu " + std::to_string(c)}}}});
  }
  core->_chats(records);
  const QDateTime now = QDateTime::currentDateTime();
  for (int c = 0; c < kWatchChats; ++c) {
    zv::ThreadPtr thread = core->thread(QStringLiteral("c%1").arg(c));
    for (int i = 0; i < kWatchMessages; ++i) {
      zv::ChatMessage m;
      // Ids are unique across all chats: message 5 of chat 2 is 2 * 200 + 5 + 1 = 406.
      m.id = QString::number(c * kWatchMessages + i + 1);
      m.senderId = i % 2 ? QStringLiteral("me") : QStringLiteral("u%1").arg(c);
      m.kind = QStringLiteral("text");
      m.text = QStringLiteral("Habari za leo");
      // Oldest first, 30 seconds apart: from two hours ago to 1,230 seconds ago for message 199,
      // so none lies in the future.
      m.time = now.addSecs(-7200 + i * 30);
      thread->messages.push_back(m);
    }
  }
  return core;
}

// Both pointers are taken by value: the coroutine keeps its own copies for as long as it is
// suspended.
QCoro::Task<> dueInto(std::shared_ptr<zv::ChatCore> core, std::shared_ptr<int> out) {
  const auto alert = co_await zv::SosWatch::due(core);
  *out = alert ? 1 : 0;
}

bool runDue(const std::shared_ptr<zv::ChatCore>& core) {
  // -1 means not answered yet; dueInto replaces it with 0 or 1, which ends the loop below. If the
  // answer comes without a suspension, the loop does not run at all.
  auto out = std::make_shared<int>(-1);
  QCoro::Task<> task = dueInto(core, out);
  while (*out < 0) QCoreApplication::processEvents();
  return *out == 1;
}

void BM_SosWatchDuePerPoll(benchmark::State& state) {
  auto storage = std::make_shared<BenchStorage>();
  zv::Vault::setStorage(storage);
  // Clears what the watch remembers, so that the poll timed on its own really is a first one.
  zv::SosWatch::resetForTests();
  auto core = watchEngine();
  QElapsedTimer first;
  first.start();
  bool due = runDue(core);
  const double firstMs = first.nsecsElapsed() / 1e6;
  // The call stands before the "or" on purpose: with "due" first, one positive answer would stop
  // all later polls from running.
  for (auto _ : state) due = runDue(core) || due;
  state.counters["first_poll_ms"] = firstMs;
  state.counters["due"] = due ? 1 : 0;
  zv::SosWatch::resetForTests();
  zv::Vault::setStorage(nullptr);
}
BENCHMARK(BM_SosWatchDuePerPoll)->Unit(benchmark::kMicrosecond);

}  // namespace
