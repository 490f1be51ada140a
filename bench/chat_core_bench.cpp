// The engine's work on the two replies that matter: a bootstrap of 1,000 conversations and
// 50,000 sealed messages, and a poll that brings nothing while those conversations are loaded.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <optional>

#include "net/api.h"
#include "chat_core/bootstrap.h"
#include "chat_core/chat_core.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using zv::ChatCore;
using zv::Json;
using zv::ZvCrypto;

constexpr int kConversations = 1000;
constexpr int kPerConversation = 50;

struct Bootstrap {
  QByteArray myScalar;
  QByteArray bytes;  // the reply as the server sends it
  Json reply;
};

Json payloadOf(int i) {
  switch (i % 10) {
    case 0: return {{"t", "image"}, {"media", "md-" + std::to_string(i)}, {"iv", "q83vEjRWeJq83vEj"},
                    {"mime", "image/jpeg"}, {"caption", "Tazama hii"}};
    case 1: return {{"t", "react"}, {"m", std::to_string(i - 1)}, {"e", "👍"}};
    case 2: return {{"t", "text"}, {"text", "Ndiyo, tutaonana kesho asubuhi"},
                    {"r", {{"id", std::to_string(i - 2)}, {"s", "u1"}, {"n", "Amina"}, {"x", "Photo"}, {"t", "image"}}}};
    default: return {{"t", "text"}, {"text", "Habari za asubuhi! Leo tuna kikao saa nne, usisahau kuleta ripoti."}};
  }
}

// Every conversation's key is wrapped by a peer of its own: the most public-key work a load can need.
const Bootstrap& bootstrap() {
  static const Bootstrap made = [] {
    Bootstrap b;
    const zv::ZvIdentity me = ZvCrypto::generateIdentity();
    b.myScalar = ZvCrypto::privateScalar(me.privateKey);
    Json conversations = Json::array(), messages = Json::array();
    long long id = 0;
    // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    for (int c = 0; c < kConversations; ++c) {
      const zv::ZvIdentity peer = ZvCrypto::generateIdentity();
      const QByteArray peerScalar = ZvCrypto::privateScalar(peer.privateKey);
      const QString conv = QStringLiteral("c-%1").arg(c);
      const QByteArray key = ZvCrypto::randomBytes(32);
      const bool direct = c % 3 != 0;
      Json record{{"id", conv}, {"type", direct ? "direct" : "group"}, {"e2e", true}, {"key_version", 1},
                  {"wrapped_key", ZvCrypto::wrapChatKey(key, peerScalar, me.publicKey)},
                  {"wrapped_by_key", peer.publicKey}, {"my_role", "member"}, {"unread", c % 4},
                  {"sort_at", "2024-05-01T06:30:00.000Z"}};
      const Json person{{"id", "p" + std::to_string(c)}, {"name", "Baraka Mushi"},
                        {"public_key", peer.publicKey}, {"needs_key", false}};
      if (direct) record["other"] = person;
      else record["members"] = Json::array({person, {{"id", "me"}, {"name", "Amina"}, {"needs_key", false}}});
      if (!direct) record["title"] = "Familia";
      conversations.push_back(std::move(record));
      for (int i = 0; i < kPerConversation; ++i) {
        const std::string sender = i % 2 ? "me" : "p" + std::to_string(c);
        messages.push_back({{"id", std::to_string(++id)}, {"conversation_id", conv}, {"type", "encrypted"},
                            {"body", ZvCrypto::encryptMessage(key, conv, QString::fromStdString(sender), payloadOf(i), 1)},
                            {"sender_id", sender}, {"sender_name", "Baraka Mushi"},
                            {"created_at", "2024-05-01T06:30:12.345Z"}, {"client_id", "app17145450123450" + std::to_string(id)}});
      }
    }
#pragma GCC diagnostic pop
    b.reply = {{"success", true}, {"me", {{"id", "me"}, {"name", "Amina"}, {"public_key", me.publicKey}}},
               {"conversations", std::move(conversations)}, {"messages", std::move(messages)},
               {"server_time", "1714545012345678"}};
    b.bytes = zv::dumpJson(b.reply);
    return b;
  }();
  return made;
}

std::shared_ptr<ChatCore> newCore() {
  return std::make_shared<ChatCore>(std::make_shared<zv::ZeloApi>(), QStringLiteral("me"), bootstrap().myScalar);
}

// Taking in a reply as a load does: the histories split off, every key opened once and every message
// decoded on the workers, the results taken on this thread.
void takeAsLoad(ChatCore& core, Json reply) {
  const auto work = zv::splitBootstrap(reply, bootstrap().myScalar, false);
  auto [inSight, others] = zv::decodeOnWorkers(work);
  zv::decodeOthers(work);
  inSight.waitForFinished();
  others.waitForFinished();
  core._takeBootstrap(std::move(reply), work);
}

// Taking in the parsed reply.
void BM_BootstrapIngest(benchmark::State& state) {
  bootstrap();
  for (auto _ : state) {
    state.PauseTiming();
    auto core = newCore();
    Json reply = bootstrap().reply;
    state.ResumeTiming();
    takeAsLoad(*core, std::move(reply));
    benchmark::DoNotOptimize(core->conversations().size());
    state.PauseTiming();
    core.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kConversations * kPerConversation);
}
BENCHMARK(BM_BootstrapIngest)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same with reading the reply's JSON text, as the client does when it arrives.
void BM_BootstrapParseAndIngest(benchmark::State& state) {
  bootstrap();
  for (auto _ : state) {
    state.PauseTiming();
    auto core = newCore();
    state.ResumeTiming();
    takeAsLoad(*core, *zv::parseJson(bootstrap().bytes));
    state.PauseTiming();
    core.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BootstrapParseAndIngest)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Reading the reply's JSON text alone, in pieces on the workers as the client does; freeing the tree is
// left out.
void BM_BootstrapParse(benchmark::State& state) {
  bootstrap();
  for (auto _ : state) {
    std::optional<Json> parsed = zv::parseJson(bootstrap().bytes);
    benchmark::DoNotOptimize(parsed);
    state.PauseTiming();
    parsed.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bootstrap().bytes.size());
}
BENCHMARK(BM_BootstrapParse)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A poll that brings nothing: reading the reply, taking it in, and the key work with nothing to do.
void BM_EmptySync(benchmark::State& state) {
  auto core = newCore();
  core->_takeBootstrap(bootstrap().reply);
  const QByteArray bytes =
      R"({"success":true,"messages":[],"cs":"1714545012345678","server_time":"1714545015345678"})";
  for (auto _ : state) {
    Json reply = *zv::parseJson(bytes);
    QSet<QString> touched = core->_takeSync(reply);
    QCoro::Task<> keys = core->keyWork();  // ends at once when no conversation asks for key work
    if (!keys.isReady()) state.SkipWithError("the key work waited");
    touched.unite(core->_takeSyncTail(reply));
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_EmptySync)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  zv::boundHeldMemory();  // as the app does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
