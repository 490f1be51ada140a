// A wallet statement of 10,000 entries in one month: its text and CSV bytes (target: under 20 ms), the
// statement screen opened against the in-process fake server (target: under 150 ms) and scrolled a
// screen at a time (target: frames under 8 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "ledger.h"
#include "money/statement.h"
#include "ui/kit/fonts.h"
#include "ui/money/statement_screen.h"

namespace {

using zv::Json;

// Three benchmarks share one in-process server and one client core, built on first use and kept
// for the life of the process. Screens made on that core load the statement while the event loop
// is pumped by hand, and each benchmark marks itself failed if the expected entries did not
// arrive. The byte benchmarks format a copy of the data taken from such a screen, so they involve
// no network or widgets.
constexpr int kStatementEntries = 10000;
const QSize kStatementScreen(480, 900);

struct BigStatement {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
};

BigStatement& bigStatement() {
  // Built once and never deleted, so the server and core outlive each screen and no teardown runs
  // at exit. The server must be started and filled before the core is made, since the core needs
  // its base URL and the holder's id.
  static BigStatement* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* b = new BigStatement;
    b->server.start();
    // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    const std::string holder = b->server.withWorld([](zv::dev::World& world) {
      const std::string id = world.addUser("+255712000002", "Baraka", "pw").id;
      zv::dev::openWallet(world, id);
      zv::dev::LedgerWorld& ledger = zv::dev::ledgerOf(world);
      std::vector<zv::dev::LedgerEntry>& book = ledger.wallets[id];
      for (int i = 0; i < kStatementEntries; ++i) {
        // Spreads the entries evenly over days 1 to 28, in date order: i = 357 gives day 1, i =
        // 358 gives day 2 and i = 9999 gives day 28.
        const int day = 1 + i * 28 / kStatementEntries;
        // Every third entry is a top-up of 5000; the others are purchases from -101 (i = 1) to
        // -999 (i = 899).
        book.push_back(zv::dev::LedgerEntry{"e" + std::to_string(++ledger.lastId), i % 3 ? "shop" : "topup",
                                            i % 3 ? -(100 + i % 900) : 5000, "Duka la Mama Asha " + std::to_string(i % 40),
                                            i % 5 ? "Unga, sukari" : "", std::string("2026-11-") + (day < 10 ? "0" : "") +
                                                                            std::to_string(day) + "T09:30:00.000Z"});
      }
      return id;
    });
#pragma GCC diagnostic pop
    // The token must match the one given to ZeloApi below.
    b->server.addSession("tok", holder);
    b->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(b->server.baseUrl())),
        QString::fromStdString(holder), QByteArray());
    return b;
  }();
  return *made;
}

bool statementLoaded(zv::WalletStatementScreen& screen) {
  QDeadlineTimer deadline(20000);
  while ((!screen.statement() || screen.loading()) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // The count is checked too, so a timeout or a partial list returns false.
  return screen.entriesView() && screen.entriesView()->count() == kStatementEntries;
}

// The statement as the screen holds it, taken once from an opened screen.
const Json& statementJson() {
  static const Json kept = [] {
    zv::WalletStatementScreen screen(bigStatement().core);
    statementLoaded(screen);
    // Copied out because the screen is destroyed on return; a failed load leaves a null Json.
    return screen.statement() ? *screen.statement() : Json();
  }();
  return kept;
}

void BM_StatementBytes(benchmark::State& state, const char* format) {
  const Json& statement = statementJson();
  if (zv::statementList(statement, "entries").size() != std::size_t(kStatementEntries)) state.SkipWithError("no entries");
  for (auto _ : state) benchmark::DoNotOptimize(zv::statementBytes(statement, QString::fromLatin1(format)));
}
BENCHMARK_CAPTURE(BM_StatementBytes, Text10000, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatementBytes, Csv10000, "csv")->Unit(benchmark::kMillisecond);

// Fetched, drawn and its first frame painted.
void BM_StatementScreenOpens10000(benchmark::State& state) {
  // Builds the shared server before timing starts.
  bigStatement();
  QImage frame(kStatementScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::WalletStatementScreen screen(bigStatement().core);
    screen.resize(kStatementScreen);
    if (!statementLoaded(screen)) state.SkipWithError("not loaded");
    // A bare processEvents loop does not deliver deleteLater requests, so they are flushed before
    // the paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen.render(&frame);
  }
}
BENCHMARK(BM_StatementScreenOpens10000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StatementScrollFrame(benchmark::State& state) {
  QImage frame(kStatementScreen, QImage::Format_ARGB32_Premultiplied);
  zv::WalletStatementScreen screen(bigStatement().core);
  screen.resize(kStatementScreen);
  screen.show();
  if (!statementLoaded(screen)) state.SkipWithError("not loaded");
  // Handling layout events can post more of them, so several rounds run before the scroll range is
  // read.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  screen.render(&frame);
  QScrollBar* bar = screen.findChild<QScrollArea*>()->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    // Steps 700 px and wraps at the end: with a maximum of 100000, step 143 lands on 100. The max
    // avoids a division by zero when nothing scrolls.
    bar->setValue((++step * 700) % std::max(1, bar->maximum()));
    screen.render(&frame);
  }
  // 10,000 entries at 10 px each would already reach this range.
  if (bar->maximum() < 100000) state.SkipWithError("the entries are not all there");
}
BENCHMARK(BM_StatementScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
